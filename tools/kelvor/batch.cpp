// Several songs rendered by one command: each in a process of its own, since
// the noise generator is shared by every song of a process, so that every
// output is what rendering its song alone gives.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "failures.h"
#include "pending_file.h"
#include "render.h"
#include "visible.h"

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
    if (child < 0) {
      throw Failure(song, SystemError("cannot start a process") +
                              "; it and the songs after it are not rendered");
    }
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

// The songs being rendered, by process, and those that failed.
struct Renders {
  std::map<pid_t, std::string> running;
  std::set<std::string> failed;
  int worst = 0;  // the worst exit status: 2, then 1

  // Starts rendering `song`; false, said on standard error, when its
  // process cannot be started (at a process limit).
  bool Start(const RenderOptions& options, const std::string& song) {
    const int status = ReportFailures([&] {
      running[StartRender(options, song)] = song;
      return 0;
    });
    worst = std::max(worst, status);
    return status == 0;
  }

  void WaitForOne() {
    int status = 0;
    pid_t ended;
    do {
      ended = wait(&status);
    } while (ended < 0 && errno == EINTR);
    const int exit = ended >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailure;
    worst = std::max(worst, exit);
    if (ended < 0) {  // no child left to wait for: none of those running said it was done
      for (const auto& [pid, song] : running) failed.insert(song);
      running.clear();
      return;
    }
    RemoveWorker(ended);
    if (exit != 0) failed.insert(running[ended]);
    running.erase(ended);
  }
};

// Among many "wrote" lines, a failure early on scrolls out of sight.
void SayWhichFailed(const RenderOptions& options, const Renders& renders) {
  if (renders.failed.empty()) return;
  std::string names;
  for (const std::string& song : options.songs) {
    if (renders.failed.count(song)) names += (names.empty() ? "" : ", ") + song;
  }
  std::fprintf(stderr, "kelvor: %zu of %zu songs failed: %s\n", renders.failed.size(),
               options.songs.size(), Visible(names).c_str());
}

}  // namespace

int RenderEach(const RenderOptions& options) {
  RefuseCrossedOutputs(options);
  const size_t jobs = static_cast<size_t>(options.jobs > 0 ? options.jobs : ProcessorCount());
  Renders renders;
  // Once a process cannot be started no more are tried, and those running
  // are waited for, so that every output is whole when the tool returns.
  auto song = options.songs.begin();
  for (; song != options.songs.end(); ++song) {
    if (renders.running.size() == jobs) renders.WaitForOne();
    if (!renders.Start(options, *song)) break;
  }
  if (song != options.songs.end()) renders.failed.insert(song, options.songs.end());
  while (!renders.running.empty()) renders.WaitForOne();
  SayWhichFailed(options, renders);
  return renders.worst;
}

}  // namespace tool
