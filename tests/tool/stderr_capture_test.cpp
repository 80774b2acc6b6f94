// What PortAudio prints is held back from the play display: both stdio's
// and the descriptor's writes are caught, and standard error is the same
// file again afterwards, also when the work throws.
#include "stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// The device and inode standard error writes to.
std::pair<dev_t, ino_t> StandardErrorFile() {
  struct stat file {};
  EXPECT_EQ(fstat(STDERR_FILENO, &file), 0);
  return {file.st_dev, file.st_ino};
}

TEST(CaptureStderr, CatchesStdioAndDescriptorWritesInOrder) {
  const auto before = StandardErrorFile();
  const std::string said = tool::CaptureStderr([] {
    std::fputs("buffered ", stderr);
    const ssize_t wrote = write(STDERR_FILENO, "raw\n", 4);
    EXPECT_EQ(wrote, 4);
  });
  EXPECT_EQ(said, "buffered raw\n");
  EXPECT_EQ(StandardErrorFile(), before);
}

TEST(CaptureStderr, PutsStandardErrorBackWhenTheWorkThrows) {
  const auto before = StandardErrorFile();
  EXPECT_THROW(tool::CaptureStderr([] {
                 std::fputs("lost\n", stderr);
                 throw std::runtime_error("audio output");
               }),
               std::runtime_error);
  EXPECT_EQ(StandardErrorFile(), before);
  EXPECT_EQ(tool::CaptureStderr([] { std::fputs("next\n", stderr); }), "next\n");
}

}  // namespace
