// Song files in and out, and files written whole or not at all; the convert
// and new commands.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "tool.h"

namespace tool {

namespace {

// Temporary files the signal handler removes. It reads only this fixed
// table: a mix and four stems fit.
constexpr int kPendingSlots = 8;
constexpr size_t kPendingPathChars = 4096;
char gPendingPaths[kPendingSlots][kPendingPathChars];
volatile std::sig_atomic_t gPendingUsed[kPendingSlots];

extern "C" void RemovePendingAndDie(int signal) {
  for (int i = 0; i < kPendingSlots; ++i) {
    if (gPendingUsed[i]) unlink(gPendingPaths[i]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// What a plain create leaves: 0666 less the umask (mkstemp gives 0600).
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Runs `work` with standard error caught, and returns what it wrote there.
std::string CaptureStderr(const std::function<void()>& work) {
  std::fflush(stderr);
  FILE* sink = std::tmpfile();
  const int saved = sink ? dup(STDERR_FILENO) : -1;
  if (saved < 0) {  // nowhere to catch it: let the library speak for itself
    if (sink) std::fclose(sink);
    work();
    return "";
  }
  dup2(fileno(sink), STDERR_FILENO);
  work();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
  std::fclose(sink);
  return text;
}

// The library's message without the "FILE: " it may start with ("x.klv: file
// ends early" names the file, "songlen < 1" does not), or `fallback` when it
// printed none; lines are joined.
std::string LibraryProblem(std::string text, const std::string& file, const char* fallback) {
  if (text.compare(0, file.size() + 2, file + ": ") == 0) text.erase(0, file.size() + 2);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text.empty() ? fallback : text;
}

}  // namespace

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void InstallCleanupHandlers() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemovePendingAndDie);
}

PendingFile::PendingFile(const std::string& target) : target(target) {
  const size_t slash = target.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  temp = target.substr(0, base) + "." + target.substr(base) + ".XXXXXX";
  descriptor = mkstemp(&temp[0]);
  if (descriptor < 0) throw Failure(target, SystemError("cannot write"));
  fchmod(descriptor, NewFileMode());
  Register();
}

PendingFile::~PendingFile() {
  if (descriptor >= 0) close(descriptor);
  if (!committed) unlink(temp.c_str());
  if (slot >= 0) gPendingUsed[slot] = 0;
}

int PendingFile::ReleaseDescriptor() {
  return std::exchange(descriptor, -1);
}

void PendingFile::Commit() {
  if (descriptor >= 0 && close(std::exchange(descriptor, -1)) != 0) {
    throw Failure(target, SystemError("cannot write"));
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    throw Failure(target, SystemError("cannot write"));
  }
  committed = true;
}

// A path too long for the table, or a full table, leaves the file to the
// destructor alone.
void PendingFile::Register() {
  if (temp.size() >= kPendingPathChars) return;
  for (int i = 0; i < kPendingSlots; ++i) {
    if (gPendingUsed[i]) continue;
    std::memcpy(gPendingPaths[i], temp.c_str(), temp.size() + 1);
    gPendingUsed[i] = 1;
    slot = i;
    return;
  }
}

bool IsBinarySongFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw Failure(path, SystemError("cannot open"));
  char magic[4] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file);
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) throw Failure(path, SystemError("cannot read"));
  return got == sizeof magic && std::memcmp(magic, "KLVD", 4) == 0;
}

void LoadSong(Song& song, const std::string& path) {
  IsBinarySongFile(path);  // a file that cannot be opened says why
  int result = 0;
  const std::string said = CaptureStderr([&] { result = song.Load(path.c_str()); });
  if (result != 0) throw Failure(path, LibraryProblem(said, path, "cannot load"));
  std::fputs(said.c_str(), stderr);  // nothing is expected here, but hide nothing
}

// Save reports no result: a message from it, or an empty file, is a failure.
void SaveSong(Song& song, const std::string& path, bool binary) {
  PendingFile out(path);
  const std::string said = CaptureStderr([&] { song.Save(out.Path().c_str(), binary); });
  struct stat written {};
  if (!said.empty() || stat(out.Path().c_str(), &written) != 0 || written.st_size == 0) {
    throw Failure(path, LibraryProblem(said, out.Path(), "cannot write"));
  }
  out.Commit();
}

int RunConvert(const ConvertOptions& options) {
  const bool binaryIn = IsBinarySongFile(options.in);
  Song song;
  LoadSong(song, options.in);
  SaveSong(song, options.out, options.binary || (!options.text && !binaryIn));
  return 0;
}

int RunNew(const std::string& out, bool binary) {
  Song song;
  song.AllocDefSong();
  SaveSong(song, out, binary);
  return 0;
}

}  // namespace tool
