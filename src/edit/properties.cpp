// TagFile: the stream properties the engine reads from the moov.
#include "container/mp4_file.h"
#include "edit/edit_calls.h"

namespace quorvane {

using namespace edit;

Result<MovieProperties> TagFile::properties() const {
  Result<MovieProperties> out;
  try {
    if (!handle_) {
      out.reason = failed(MP4_REASON_INVALID_ARGUMENT).reason;
      return out;
    }
    const MovieProperties* movie = container::propertiesOf(*handle_);
    if (!movie) {
      // The reason is read at once, while it is still the one propertiesOf left.
      out.reason = MP4GetLastReason();
      return out;
    }
    out.value = *movie;
  } catch (...) {
    // Copying the properties can throw; the value is dropped so that a failed result carries only
    // its reason.
    out.value.reset();
    out.reason = failed(MP4_REASON_NO_MEMORY).reason;
  }
  return out;
}

}  // namespace quorvane
