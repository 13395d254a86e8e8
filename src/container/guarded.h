// Runs the body of a C entry point so that no exception crosses the C API: an
// allocation failure becomes the entry point's failure result, with its reason.
#ifndef QUORVANE_CONTAINER_GUARDED_H
#define QUORVANE_CONTAINER_GUARDED_H

#include <exception>
#include <new>
#include <stdexcept>

#include "container/reason.h"

namespace quorvane::container {

template <typename Result, typename Body>
Result guarded(Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    setReason(MP4_REASON_NO_MEMORY);
  } catch (const std::length_error&) {
    setReason(MP4_REASON_TOO_LARGE);
  } catch (...) {
    setReason(MP4_REASON_IO_ERROR);
  }
  return onFailure;
}

}  // namespace quorvane::container

#endif
