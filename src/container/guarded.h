// The one mapping from exceptions to reasons. Inside the library a failure to get
// memory is an exception that runs up to the public entry point; there `guarded`
// turns it into the entry point's failure, with its reason left on the thread, so
// that no exception crosses the public API and nothing reads as absent because
// memory ran out.
#ifndef QUORVANE_CONTAINER_GUARDED_H
#define QUORVANE_CONTAINER_GUARDED_H

#include <exception>
#include <new>
#include <stdexcept>

#include "container/reason.h"

namespace quorvane::container {

// The reason of the exception being handled; only inside a catch block.
inline MP4Reason reasonOfCurrentException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return MP4_REASON_NO_MEMORY;
  } catch (const std::length_error&) {
    return MP4_REASON_TOO_LARGE;  // a size past what a container can hold
  } catch (...) {
    return MP4_REASON_IO_ERROR;
  }
}

// Runs an entry point's body; an exception out of it gives `onFailure(reason)`, the
// reason set on the thread first.
template <typename OnFailure, typename Body>
auto guardedWith(OnFailure&& onFailure, Body&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    const MP4Reason reason = reasonOfCurrentException();
    setReason(reason);
    return onFailure(reason);
  }
}

// The same with a fixed failure result (false, null, an empty value).
template <typename Result, typename Body>
Result guarded(Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    setReason(reasonOfCurrentException());
    return onFailure;
  }
}

}  // namespace quorvane::container

#endif
