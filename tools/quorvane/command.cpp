#include "command.h"

#include <cstdio>

#include "batch.h"

namespace quorvane::tool {

// More threads than this only add contention on the disk.
constexpr unsigned kMaxJobs = 1024;

void addJobsOption(CLI::App& app, unsigned& jobs) {
  jobs = defaultJobs();
  app.add_option("-j,--jobs", jobs, "Files worked on at once (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxJobs).description(""));
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace quorvane::tool
