/*
 * Tests formatLogEntry, which fills %@ placeholders from a list of strings, and the sink that
 * log() hands its entries to. setLogSink installs a sink and returns the one it replaced; an empty
 * sink selects the default, which writes a stamped line to standard error. The sink outlives a
 * test, so the fixture resets it after each one.
 */
#include "quorvane/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

TEST(FormatLogEntry, ReplacesPlaceholdersInOrder) {
  EXPECT_EQ(formatLogEntry("%@: %@", {"title", "Song"}), "title: Song");
  EXPECT_EQ(formatLogEntry("100%% of %@", {"it"}), "100% of it");
  // A placeholder without an argument becomes "(null)"; a surplus argument, as in the next check,
  // is dropped.
  EXPECT_EQ(formatLogEntry("%@ and %@", {"one"}), "one and (null)");
  EXPECT_EQ(formatLogEntry("no placeholders", {"unused"}), "no placeholders");
  EXPECT_EQ(formatLogEntry("%d %s trailing %", {}), "%d %s trailing %");
}

TEST(FormatLogEntry, NeverInterpretsArguments) {
  // Inserted text is not scanned again: the %@ inside the first argument does not use up "b".
  EXPECT_EQ(formatLogEntry("value=%@ next=%@", {"%@ %s %n %%", "b"}), "value=%@ %s %n %% next=b");
}

class LogSinkTest : public testing::Test {
 protected:
  // The sinks below capture a test's locals by reference, so one left installed would be called
  // with dangling references.
  void TearDown() override { setLogSink({}); }
};

TEST_F(LogSinkTest, SinkReceivesEachEntryAndSwapReturnsPrevious) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  // The default sink is reported as an empty function, hence the false result.
  EXPECT_FALSE(setLogSink([&](std::string_view e) { first.emplace_back(e); }));
  log("one");
  LogSink previous = setLogSink([&](std::string_view e) { second.emplace_back(e); });
  log("two");
  ASSERT_TRUE(previous);
  // A replaced sink stays callable, and calling it directly bypasses the current one, so "direct"
  // lands in first.
  previous("direct");
  EXPECT_EQ(first, (std::vector<std::string>{"one", "direct"}));
  EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST_F(LogSinkTest, ConcurrentLoggingAndSwappingIsSafe) {
  std::atomic<int> received{0};
  const LogSink counting = [&](std::string_view) { ++received; };
  setLogSink(counting);
  std::thread swapper([&] {
    // Each swap installs the same counter, so whichever sink an entry meets, it adds one. A total
    // below 1000 would mean a lost entry.
    for (int i = 0; i < 1000; ++i) setLogSink(counting);
  });
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) log("entry");
  });
  swapper.join();
  writer.join();
  EXPECT_EQ(received.load(), 1000);
}

TEST_F(LogSinkTest, DefaultSinkWritesNSLogStyleLineToStandardError) {
  setLogSink({});
  // Sends earlier buffered output to the real stream before the descriptor is redirected.
  std::fflush(stderr);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int savedStderr = dup(STDERR_FILENO);
  dup2(pipeEnds[1], STDERR_FILENO);
  // log() takes a finished entry, so the %@ must come out verbatim.
  log("hello %@ world");
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  // With descriptor 2 restored, this is the last write end. Left open, it would keep the read loop
  // waiting for an end of file that never comes.
  close(pipeEnds[1]);
  std::string captured;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) captured.append(buffer, n);
  close(pipeEnds[0]);

  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} platform_tests\[(\d+):\d+\] hello %@ world\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(captured, match, line)) << captured;
  EXPECT_EQ(match[1].str(), std::to_string(getpid()));
}

}  // namespace
}  // namespace quorvane
