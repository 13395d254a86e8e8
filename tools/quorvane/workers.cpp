#include "workers.h"

#include <exception>
#include <system_error>

namespace quorvane::tool {

Workers::Workers(std::size_t others) {
  others_.reserve(others);
  try {
    for (std::size_t i = 0; i < others; ++i) others_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
    // No more threads to be had (a limit on processes): those started do the work.
  }
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : others_) thread.join();
}

void Workers::round(const std::function<void()>& work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    running_ = others_.size();
    ++round_;
  }
  started_.notify_all();
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return running_ == 0; });
    work_ = nullptr;
  }
  // Only once no other thread runs `work` any more, whose state may go with the exception.
  if (failure) std::rethrow_exception(failure);
}

void Workers::serve() {
  std::size_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    started_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    const std::function<void()>* work = work_;
    lock.unlock();
    (*work)();
    lock.lock();
    if (--running_ == 0) finished_.notify_one();
  }
}

}  // namespace quorvane::tool
