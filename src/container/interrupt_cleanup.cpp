/*
 * Keeps a fixed table of folder and name pairs that a signal handler can unlink without locking or
 * allocating. A constructor claims a slot, fills it, sees that the handlers are in place and then
 * marks it live; the destructor undoes this. The mutex guards the registration count and the
 * installed flags, while the handler relies on each slot's atomic state alone.
 */
#include "container/interrupt_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quorvane::container {
namespace {

constexpr int kSlots = 64;
constexpr int kSignals[] = {SIGINT, SIGTERM};

// kFilling shuts out both sides: constructors claim only kFree slots, and the handler reads only
// kLive ones.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};

Slot slots[kSlots];
std::mutex installing;
int registered = 0;
bool installed[2] = {false, false};

// Async-signal-safe: unlinkat and raise only. SA_RESETHAND has restored the default
// action, and the signal stays blocked until the handler returns, so raising it again
// ends the process the way the signal would have.
void onInterrupt(int signal) {
  const int saved = errno;
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kLive) {
      ::unlinkat(slot.folder, slot.name, 0);
    }
  }
  errno = saved;
  ::raise(signal);
}

void install() {
  for (int i = 0; i < 2; ++i) {
    struct sigaction old {};
    if (::sigaction(kSignals[i], nullptr, &old) != 0) continue;
    // An ignored signal, as under nohup, is left ignored too.
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction ours {};
    ours.sa_handler = onInterrupt;
    ours.sa_flags = SA_RESETHAND;
    sigemptyset(&ours.sa_mask);
    installed[i] = ::sigaction(kSignals[i], &ours, nullptr) == 0;
  }
}

void uninstall() {
  for (int i = 0; i < 2; ++i) {
    if (!installed[i]) continue;
    installed[i] = false;
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // Put the default back only where nobody replaced ours meanwhile.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == onInterrupt) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(kSignals[i], &dfl, nullptr);
    }
  }
}

}  // namespace

RemovedOnInterrupt::RemovedOnInterrupt(int folder, const std::string& name) {
  // The slot's buffer holds NAME_MAX bytes and the terminator; a longer name stays uncovered.
  if (name.size() > NAME_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].folder = folder;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slot_ = i;
    break;
  }
  if (slot_ < 0) return;
  {
    std::lock_guard lock(installing);
    // Only the first registration installs, and only the last one to go uninstalls.
    if (registered++ == 0) install();
  }
  // Pairs with the handler's acquire load, so a slot seen as live has its folder and name
  // complete.
  slots[slot_].state.store(kLive, std::memory_order_release);
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
  if (slot_ < 0) return;
  // A handler that checks the slot from here on leaves the name alone.
  slots[slot_].state.store(kFilling, std::memory_order_release);
  {
    std::lock_guard lock(installing);
    if (--registered == 0) uninstall();
  }
  slots[slot_].state.store(kFree, std::memory_order_release);
}

}  // namespace quorvane::container
