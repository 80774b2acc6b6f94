// Several songs rendered by one command: each in a process of its own, since
// the noise generator is shared by every song of a process, so that every
// output is what rendering its song alone gives.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "failures.h"
#include "pending_file.h"
#include "render.h"

namespace tool {

namespace {

// A file's identity: its device and inode.
using FileId = std::pair<dev_t, ino_t>;

bool Identify(const std::string& path, FileId& id) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  id = {file.st_dev, file.st_ino};
  return true;
}

// One spelling of a path: absolute, without "." and "..".
std::string Normal(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// Before anything starts: no two songs may write one output, and no output
// may be another song's input.
void RefuseCrossedOutputs(const RenderOptions& options) {
  if (!options.out.empty()) {
    throw UsageError("-o names one output; several songs are each written beside the song");
  }
  if (std::count(options.songs.begin(), options.songs.end(), "-")) {
    throw UsageError("a song read from standard input (-) is rendered alone, with -o");
  }
  const AudioFormat& format = ChooseFormat(options.format, "", options.rate);
  std::map<std::string, std::string> writers;  // output name to its song
  std::map<FileId, std::string> inputs;
  for (const std::string& song : options.songs) {
    FileId id;
    if (Identify(song, id)) inputs[id] = song;
  }
  for (const std::string& song : options.songs) {
    const std::string mix = OutputNames(song, "", format, 0)[0];
    const auto [writer, added] = writers.emplace(Normal(mix), song);
    if (!added) {
      throw Failure(mix, "would be written for both " + writer->second + " and " + song,
                    kExitUsage);
    }
    FileId id;
    const auto input = Identify(mix, id) ? inputs.find(id) : inputs.end();
    if (input != inputs.end()) {
      throw Failure(mix, "is the song " + input->second + "; choose other names", kExitUsage);
    }
  }
}

int ProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

// Renders `song` in a child process; gives its process id.
pid_t StartRender(const RenderOptions& options, const std::string& song) {
  std::fflush(nullptr);
  {
    const HeldSignals held;
    const pid_t child = fork();
    if (child < 0) throw Failure(song, SystemError("cannot start a process"));
    if (child > 0) {
      AddWorker(child);
      return child;
    }
    ForgetWorkers();
  }
  RenderOptions one = options;
  one.songs = {song};
  one.progress = false;  // several lines would overwrite each other
  const int status = ReportFailures([&] { return RunRender(one); }, "kelvor render --help");
  std::fflush(nullptr);
  _exit(status);
}

// The exit status of the process that ended, worst first: 2, then 1.
int WaitForOne() {
  int status = 0;
  const pid_t ended = wait(&status);
  if (ended < 0) return kExitFailure;
  RemoveWorker(ended);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailure;
}

}  // namespace

int RenderEach(const RenderOptions& options) {
  RefuseCrossedOutputs(options);
  const int jobs = options.jobs > 0 ? options.jobs : ProcessorCount();
  int worst = 0;
  int running = 0;
  for (const std::string& song : options.songs) {
    if (running == jobs) {
      worst = std::max(worst, WaitForOne());
      --running;
    }
    StartRender(options, song);
    ++running;
  }
  for (; running > 0; --running) worst = std::max(worst, WaitForOne());
  return worst;
}

}  // namespace tool
