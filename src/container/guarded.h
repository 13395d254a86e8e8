// Runs the body of a C entry point so that no exception crosses the C API: an
// allocation failure becomes the entry point's failure result.
#ifndef QUORVANE_CONTAINER_GUARDED_H
#define QUORVANE_CONTAINER_GUARDED_H

#include <exception>

namespace quorvane::container {

template <typename Result, typename Body>
Result guarded(Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace quorvane::container

#endif
