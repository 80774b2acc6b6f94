// The message sink: every line the library writes reaches the host's log
// function instead of standard error and output, and failures are kept per
// thread.
#include "log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kelvor.h"
#include "player.h"

namespace {

void Collect(void* user, const char* line) {
  static_cast<std::vector<std::string>*>(user)->push_back(line);
}

// Sets the collector for the test's lifetime and restores the streams after.
class LogSink : public ::testing::Test {
 protected:
  void SetUp() override { kelvor::SetLog(Collect, &lines); }
  void TearDown() override { kelvor::SetLog(nullptr, nullptr); }
  std::vector<std::string> lines;
};

TEST_F(LogSink, EveryMessageArrivesLineByLine) {
  Song song;
  song.AllocDefSong();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  song.Break(0x1f);
  song.NewBreakPoint(10, 1);
  song.NewBreakPoint(10, 2);
  song.players[0]->DumpIns(1);
  song.Load("/nonexistent/song.klt");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> want = {
      "Song::Break(1f)", "NewBP", "case 1",       "NewBP",
      "case 0",          "",      " -- Ins 1 --", "Sps 3",
      "len 82",          "00- 1", "01- 13",       "/nonexistent/song.klt: no such file"};
  EXPECT_EQ(lines, want);
}

TEST_F(LogSink, NullFunctionRestoresTheStreams) {
  kelvor::SetLog(nullptr, nullptr);
  Song song;
  testing::internal::CaptureStderr();
  song.Break(255);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Song::Break(ff)\n");
  EXPECT_TRUE(lines.empty());
}

TEST_F(LogSink, FailuresAreKeptPerThread) {
  Song song;
  kelvor::SetLastFailure("");
  const unsigned char damaged[] = {'K', 'L', 'V', 'D', 3, 0x72};
  song.LoadMemory(damaged, sizeof damaged);
  const std::string failure = kelvor::LastFailure();
  EXPECT_EQ(failure, "song data: file ends early");
  song.Break(1);  // not a failure
  EXPECT_EQ(kelvor::LastFailure(), failure);

  std::string seen = "unset";
  std::thread other([&] {
    seen = kelvor::LastFailure();
    Song mine("/nonexistent/other.klv");
  });
  other.join();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(kelvor::LastFailure(), failure);
}

}  // namespace
