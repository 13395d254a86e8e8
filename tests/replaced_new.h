// Replaces the global operator new and delete of a test program so that a test can
// watch or fail allocations: every operator new calls onAllocation(size) first, which
// the including file defines (it may throw std::bad_alloc). Include it in one file of
// the program only.
#ifndef QUORVANE_TESTS_REPLACED_NEW_H
#define QUORVANE_TESTS_REPLACED_NEW_H

#include <cstddef>
#include <cstdlib>
#include <new>

void onAllocation(std::size_t size);

void* operator new(std::size_t size) {
  onAllocation(size);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
// GCC pairs the replaced operators with malloc/free only at -O2 and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif  // QUORVANE_TESTS_REPLACED_NEW_H
