// Temporary names that SIGINT or SIGTERM must not leave behind: while one is registered,
// a handler removes it before the signal ends the process as it would have. Only a
// signal left at its default action is taken over; a program with its own handler keeps
// it (and a later run removes what it leaves).
#ifndef QUORVANE_CONTAINER_INTERRUPT_CLEANUP_H
#define QUORVANE_CONTAINER_INTERRUPT_CLEANUP_H

#include <string>

namespace quorvane::container {

class RemovedOnInterrupt {
 public:
  // `folder` must stay open while this lives.
  RemovedOnInterrupt(int folder, const std::string& name);
  ~RemovedOnInterrupt();
  RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
  RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

 private:
  int slot_ = -1;  // -1 when every slot was taken: the name is then not covered
};

}  // namespace quorvane::container

#endif
