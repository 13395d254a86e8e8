// The fdatasync calls of a barrier round submitted together.
#include "container/sync_together.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "container/temp_dir.h"

namespace quorvane::container {
namespace {

// Each descriptor gets its own result, in order, across more descriptors than go into
// the ring at once; a descriptor that cannot be synced fails alone.
TEST(SyncTogether, EachDescriptorGetsItsOwnResultInOrder) {
  TempDir dir;
  const int file = ::open(dir.file("a").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "data", 4), 4);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // fdatasync of a pipe is EINVAL
  // More than twice the ring: it is refilled as the first ones complete.
  std::vector<int> descriptors(2500, file);
  descriptors[1] = -1;
  descriptors[1300] = pipe[0];
  descriptors[2499] = 1 << 20;  // not open
  const auto results = fdatasyncTogether(descriptors);
  if (!results) GTEST_SKIP() << "io_uring is not available here";
  ASSERT_EQ(results->size(), descriptors.size());
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const int expected = i == 1 || i == 2499 ? EBADF : i == 1300 ? EINVAL : 0;
    EXPECT_EQ((*results)[i], expected) << i;
  }
  EXPECT_EQ(fdatasyncTogether(std::vector<int>{file}), std::vector<int>{0});
  ::close(pipe[0]);
  ::close(pipe[1]);
  ::close(file);
}

}  // namespace
}  // namespace quorvane::container
