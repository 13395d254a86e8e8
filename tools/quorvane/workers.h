// Threads kept for a whole batch: each round runs the same work on all of them and
// on the calling thread, and ends once every one has returned from it. Starting
// threads for each group of files instead maps and unmaps a stack for each, and
// every such mapping stalls the other threads' page faults.
#ifndef QUORVANE_TOOL_WORKERS_H
#define QUORVANE_TOOL_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane::tool {

class Workers {
 public:
  // `others` threads besides the caller's (fewer when the system gives no more); none
  // runs each round on the caller alone.
  explicit Workers(std::size_t others);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `work` on every other thread and on this one, and returns once all are done.
  // `work` must not throw on another thread; what it throws on this thread is thrown again
  // once the others are done.
  void round(const std::function<void()>& work);

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  const std::function<void()>* work_ = nullptr;
  std::size_t round_ = 0;    // rounds begun
  std::size_t running_ = 0;  // other threads still in this round's work
  bool stopping_ = false;
  std::vector<std::thread> others_;
};

}  // namespace quorvane::tool

#endif
