/*
 * Tests FileURL, which holds a file path given directly or decoded from a file: URL. fromPath
 * takes its text literally, while fromString decodes percent escapes and returns nothing for a URL
 * it refuses. Even an existing FileURL can lack a path, after a NUL in its text or after being
 * moved from, so path() is optional too.
 */
#include "quorvane/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace quorvane {
namespace {

TEST(FileURL, FromPathKeepsThePath) {
  // %20 stays as three characters; decoding it would name a different file.
  EXPECT_EQ(FileURL::fromPath("/a/b c%20.m4a").path(), "/a/b c%20.m4a");
}

// The system would cut the name at the NUL and so name another file.
TEST(FileURL, APathHoldingANulHasNoPath) {
  using namespace std::string_literals;
  // The s suffix keeps the full length; as a plain literal the text would end at the NUL.
  EXPECT_EQ(FileURL::fromPath("/a/b.mp4\0.bak"s).path(), std::nullopt);
  EXPECT_EQ(FileURL::fromPath("\0"s).path(), std::nullopt);
  EXPECT_FALSE(FileURL::isFilePath("a\0"s));
  EXPECT_TRUE(FileURL::isFilePath("a"));
}

TEST(FileURL, FromStringParsesFileURLs) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // The scheme and "localhost" match in any letter case, a query and fragment are dropped, and %2F
  // decodes to a slash. Incomplete or non-hexadecimal escapes, %00, other hosts and paths without
  // a leading slash are refused.
  const Case cases[] = {
      {"file:///music/song.m4a", "/music/song.m4a"},
      {"FILE:///music/song.m4a", "/music/song.m4a"},
      {"file://localhost/music/song.m4a", "/music/song.m4a"},
      {"file://LocalHost/a", "/a"},
      {"file:/music/song.m4a", "/music/song.m4a"},
      {"file:///a/b%20c", "/a/b c"},
      {"file:///caf%C3%A9%2Fx", "/caf\xC3\xA9/x"},
      {"file:///a?query#frag", "/a"},
      {"file:///", "/"},
      {"file:///a/%zz", std::nullopt},
      {"file:///a/%2", std::nullopt},
      {"file:///a/%", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file://otherhost/a", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:", std::nullopt},
      {"file:relative/path", std::nullopt},
      {"http://example.com/a", std::nullopt},
      {"/plain/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<FileURL> url = FileURL::fromString(c.url);
    // Refused is absent, never a URL without a path.
    EXPECT_EQ(url.has_value(), c.path.has_value());
    if (url) {
      EXPECT_EQ(url->path(), c.path);
    }
  }
}

TEST(FileURL, CopiesAreIndependentAndAMovedFromURLHasNoPath) {
  FileURL original = FileURL::fromPath("/a/one.m4a");
  FileURL copy = original;
  FileURL assigned = FileURL::fromPath("/b");
  assigned = original;
  // Giving the original a new path must not show through the two copies made earlier.
  original = FileURL::fromPath("/a/two.m4a");
  EXPECT_EQ(copy.path(), "/a/one.m4a");
  EXPECT_EQ(assigned.path(), "/a/one.m4a");

  FileURL moved = std::move(original);
  EXPECT_EQ(moved.path(), "/a/two.m4a");
  // A moved-from URL has a defined state: no path, as opposed to an empty one. Copying it carries
  // that state along.
  EXPECT_EQ(original.path(), std::nullopt);  // NOLINT(bugprone-use-after-move)
  FileURL fromMovedFrom = original;          // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(fromMovedFrom.path(), std::nullopt);
}

}  // namespace
}  // namespace quorvane
