#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "open_files.h"
#include "progress_bar.h"
#include "quorvane/reason.h"
#include "standard_output.h"
#include "visible_text.h"
#include "workers.h"

namespace quorvane::tool {

std::string outOfMemoryText() { return MP4ReasonText(MP4_REASON_NO_MEMORY); }

unsigned defaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

unsigned jobsOf(const BatchSettings& settings) {
  return settings.jobs == 0 ? defaultJobs() : settings.jobs;
}

namespace {

// Files of a group for each thread of a grouped batch when no thread count is given.
// Starting a file there (its open and edit) takes some 25 us; a thread costs more than a
// dozen of them (its stack mapped, a malloc arena made, page faults that wait for
// each other's mappings, a straggler that every round's end waits for), so that a
// thread for every file of a small group made the batch slower than one thread.
constexpr std::size_t kFilesPerThread = 32;

// Results wait here until every earlier file is done, then go out in order. The lock
// is held only to file a result and to take those that are next; one thread at a time
// writes them, outside it, so that threads finishing files never wait on the output.
class OrderedPrinter {
 public:
  OrderedPrinter(std::size_t total, const std::string& separator, bool quiet)
      : results_(total), progress_(quiet ? 0 : total), separator_(separator), quiet_(quiet) {}

  void finish(std::size_t index, Outcome outcome) {
    std::vector<Outcome> ready;
    std::size_t done = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      results_[index] = std::move(outcome);
      ++done_;
      if (writing_) return;  // the thread writing takes this one too
      writing_ = true;
      done = takeReady(ready);
    }
    for (;;) {
      write(ready, done);
      ready.clear();
      std::lock_guard<std::mutex> lock(mutex_);
      done = takeReady(ready);
      if (ready.empty() && done == shownDone_) {
        writing_ = false;
        return;
      }
    }
  }

  std::size_t succeeded() const { return succeeded_; }
  void clearProgress() { progress_.clear(); }

 private:
  // Under the lock: the results that are next, in order; how many files are done.
  std::size_t takeReady(std::vector<Outcome>& ready) {
    while (next_ < results_.size() && results_[next_]) {
      ready.push_back(std::move(*results_[next_]));
      results_[next_].reset();  // its text is no longer needed here
      ++next_;
    }
    return done_;
  }

  // By the one writing thread.
  void write(const std::vector<Outcome>& ready, std::size_t done) {
    bool cleared = false;
    for (const Outcome& outcome : ready) {
      const bool notes = !quiet_ && !outcome.notes.empty();
      const bool output = !outcome.output.empty() || outcome.print;
      if (!cleared && (output || !outcome.error.empty() || notes)) {
        progress_.clear();
        cleared = true;
      }
      // A file whose output did not reach standard output is not done.
      bool written = true;
      if (output) {
        if (printedOutput_) std::fwrite(separator_.data(), 1, separator_.size(), stdout);
        if (outcome.print) {
          outcome.print(stdout);
        } else {
          std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
        }
        printedOutput_ = true;
        written = standardOutputWritten();
      }
      if (!outcome.error.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "quorvane: %s\n", visibleText(outcome.error).c_str());
      }
      if (notes) {
        std::fflush(stdout);
        for (const std::string& note : outcome.notes) {
          std::fprintf(stderr, "note: %s\n", visibleText(note).c_str());
        }
      }
      if (outcome.ok && written) ++succeeded_;
    }
    if (cleared) std::fflush(stdout);
    progress_.update(done);
    shownDone_ = done;
  }

  std::mutex mutex_;
  std::vector<std::optional<Outcome>> results_;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  bool writing_ = false;
  // The writing thread's alone.
  ProgressBar progress_;
  std::size_t shownDone_ = 0;
  std::size_t succeeded_ = 0;
  const std::string& separator_;
  const bool quiet_;
  bool printedOutput_ = false;
};

std::optional<Outcome> startGuarded(const GroupTask& task, std::size_t index,
                                    const std::string& path) {
  try {
    return task.start(index, path);
  } catch (const std::bad_alloc&) {
    return Outcome{false, "", path + ": " + outOfMemoryText(), {}};
  } catch (const std::exception& e) {
    return Outcome{false, "", path + ": " + e.what(), {}};
  }
}

// The waiting files' outcomes; each fails with the error when the group's part fails.
std::vector<Outcome> finishGuarded(const GroupTask& task, const std::vector<std::size_t>& waiting,
                                   const std::vector<std::string>& paths) {
  std::vector<Outcome> out;
  try {
    out = task.finish(waiting);
    if (out.size() == waiting.size()) return out;
    out.clear();
    throw std::logic_error("an outcome missing");
  } catch (const std::exception& e) {
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    out.clear();
    for (std::size_t i : waiting) {
      out.push_back({false, "", paths[i] + ": " + (memory ? outOfMemoryText() : e.what()), {}});
    }
  }
  return out;
}

// The files in groups, each group started on several threads and finished together.
int runGroups(const std::vector<std::string>& paths, const BatchSettings& settings,
              std::size_t groupSize, const GroupTask& task, const std::string& separator) {
  OrderedPrinter printer(paths.size(), separator, settings.quiet);
  const std::size_t group = std::max<std::size_t>(groupSize, 1);
  const std::size_t threads = std::min<std::size_t>(settings.jobs, std::min(group, paths.size()));
  // Each group's files stay open until it finishes, besides what the threads open.
  reserveDescriptors(std::min(group, paths.size()), unsigned(threads));
  Workers workers(threads > 1 ? threads - 1 : 0);
  std::size_t from = 0;
  while (from < paths.size()) {
    const std::size_t to = std::min(paths.size(), from + group);
    std::atomic<std::size_t> nextFile{from};
    std::atomic<std::size_t> held{0};
    std::mutex waitingMutex;
    std::vector<std::size_t> waiting;
    auto work = [&] {
      for (;;) {
        if (held.load() >= task.maxHeldBytes) return;  // the group is full: finish it
        const std::size_t index = nextFile.fetch_add(1);
        if (index >= to) return;
        if (auto outcome = startGuarded(task, index, paths[index])) {
          printer.finish(index, std::move(*outcome));
        } else {
          if (task.heldBytes) held += task.heldBytes(index);
          std::lock_guard<std::mutex> lock(waitingMutex);
          waiting.push_back(index);
        }
      }
    };
    workers.round(work);
    from = std::min(nextFile.load(), to);  // every file before it was started
    if (waiting.empty()) continue;
    std::sort(waiting.begin(), waiting.end());
    std::vector<Outcome> outcomes = finishGuarded(task, waiting, paths);
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      printer.finish(waiting[k], std::move(outcomes[k]));
    }
  }
  printer.clearProgress();
  const bool written = standardOutputWritten();

  const std::size_t failed = paths.size() - printer.succeeded();
  if (paths.size() > 1 && !settings.quiet) {
    std::fprintf(stderr, "%zu files: %zu ok, %zu failed\n", paths.size(), printer.succeeded(),
                 failed);
  }
  return failed == 0 && written ? 0 : 1;
}

}  // namespace

int runBatch(const std::vector<std::string>& paths, const BatchSettings& settings,
             const FileTask& task, const std::string& separator) {
  // Threads beyond what the open-file limit holds would fail their files as "too many
  // open files".
  BatchSettings within = settings;
  within.jobs = jobsWithinOpenFiles(jobsOf(settings));
  GroupTask each{[&](std::size_t, const std::string& path) { return task(path); },
                 [](const std::vector<std::size_t>&) { return std::vector<Outcome>(); },
                 {}};
  return runGroups(paths, within, paths.size(), each, separator);
}

int runGroupedBatch(const std::vector<std::string>& paths, const BatchSettings& settings,
                    std::size_t groupSize, const GroupTask& task) {
  BatchSettings picked = settings;
  if (settings.jobs == 0) {
    const std::size_t files = std::min(std::max<std::size_t>(groupSize, 1), paths.size());
    const std::size_t wanted = (files + kFilesPerThread - 1) / kFilesPerThread;
    picked.jobs = unsigned(std::clamp<std::size_t>(wanted, 1, defaultJobs()));
  }
  return runGroups(paths, picked, groupSize, task, "");
}

}  // namespace quorvane::tool
