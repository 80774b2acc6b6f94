// What the kelvor tool's commands share: the failures they report, files
// written whole or not at all, songs loaded and saved with the library's
// messages folded into one line, and the length of a song.
#ifndef KELVOR_TOOL_H
#define KELVOR_TOOL_H

#include <stdexcept>
#include <string>

#include "kelvor.h"

namespace tool {

constexpr int kExitFailure = 1;          // a song or audio file could not be read or written
constexpr int kExitUsage = 2;            // the command line makes no sense
constexpr double kSampleRate = 44100.0;  // samples per second

// A failed read or write; the message names the file.
struct Failure : std::runtime_error {
  Failure(const std::string& file, const std::string& problem)
      : std::runtime_error(file + ": " + problem) {}
};

// A request that makes no sense, found after parsing.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "<what>: <the text of errno>".
std::string SystemError(const char* what);

// A file written under a temporary name beside its target (".NAME.XXXXXX")
// and renamed over it by Commit, so that nobody sees it half-written. Unless
// committed it is removed, also when SIGINT, SIGTERM or SIGHUP ends the tool
// (InstallCleanupHandlers). Throws Failure naming the target.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  const std::string& Path() const { return temp; }
  // Hands the open descriptor to a writer that closes it.
  int ReleaseDescriptor();
  void Commit();

 private:
  void Register();
  std::string target;
  std::string temp;
  int descriptor = -1;
  int slot = -1;  // in the table the signal handler reads; -1: not in it
  bool committed = false;
};

void InstallCleanupHandlers();

// True when the file starts with the binary form's magic "KLVD".
bool IsBinarySongFile(const std::string& path);

// Load and Save whose failure is one Failure naming the file; the library's
// own line on standard error becomes its problem text.
void LoadSong(Song& song, const std::string& path);
void SaveSong(Song& song, const std::string& path, bool binary);

double TicksToSeconds(const Song& song, unsigned long long ticks);

// The commands. Each returns the exit status or throws Failure or UsageError.
struct Length {
  double seconds = -1;  // each below 0 when not given
  long long ticks = -1;
  long long loops = -1;
};

struct RenderOptions {
  std::string song;    // empty: the built-in song
  std::string out;     // empty: named after the song
  std::string format;  // empty: by the output's name
  Length length;
  long long start = 0;  // tick
  bool stems = false;
  bool breaks = false;
};

struct ConvertOptions {
  std::string in;
  std::string out;
  bool text = false;
  bool binary = false;
};

int RunRender(const RenderOptions& options);
int RunConvert(const ConvertOptions& options);
int RunInfo(const std::string& path, bool json);
int RunNew(const std::string& out, bool binary);

}  // namespace tool

#endif  // KELVOR_TOOL_H
