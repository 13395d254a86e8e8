#include "quorvane/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane {
namespace {

TEST(FileURL, FromPathKeepsThePath) {
  EXPECT_EQ(FileURL::fromPath("/a/b c%20.m4a").path(), "/a/b c%20.m4a");
}

TEST(FileURL, FromStringParsesFileURLs) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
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
    EXPECT_EQ(FileURL::fromString(c.url).path(), c.path);
  }
}

}  // namespace
}  // namespace quorvane
