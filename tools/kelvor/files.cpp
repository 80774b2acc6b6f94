#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "checked_io.h"
#include "failures.h"
#include "formats.h"
#include "log.h"
#include "pending_file.h"
#include "savecheck.h"
#include "songfile.h"
#include "txt.h"
#include "visible.h"

namespace tool {

namespace {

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

std::string LowerCaseExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= base) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool IsRegularFile(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
}

void RefuseToReplaceInput(const std::string& input, const std::string& output) {
  struct stat in {
  }, out{};
  if (input.empty() || input == "-" || output == "-") return;
  if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return;
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    throw Failure(output, "is the song being read; choose another output", kExitUsage);
  }
}

std::string SongName(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

namespace {

// Far more than any song's values and comments fill (a few MB), and what the
// web page takes: an endless input (/dev/zero, a pipe that never stops) is
// refused here rather than held in memory whole.
constexpr size_t kMaxSongFileBytes = size_t{256} << 20;

}  // namespace

// Read whole with one open: a pipe, a FIFO or standard input gives its bytes
// once, and every later use of the song takes them from here.
std::string ReadSongFile(const std::string& path) {
  const std::string name = SongName(path);
  FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) throw Failure(name, SystemError("cannot open"));
  struct stat opened {};
  if (fstat(fileno(file), &opened) == 0 && S_ISDIR(opened.st_mode)) {
    if (file != stdin) std::fclose(file);
    throw Failure(name, "is a directory");
  }
  std::string bytes;
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, got);
    if (bytes.size() > kMaxSongFileBytes) {
      if (file != stdin) std::fclose(file);
      throw Failure(name, "is larger than 256 MB, which no song file is");
    }
  }
  const bool failed = std::ferror(file);
  const int error = errno;
  if (file != stdin) std::fclose(file);
  errno = error;
  if (failed) throw Failure(name, SystemError("cannot read"));
  return bytes;
}

void RefuseToWriteAudioOverSong(const std::string& output, bool force) {
  if (force || !IsRegularFile(output)) return;
  FILE* file = std::fopen(output.c_str(), "rb");
  if (!file) return;  // the writer says why it cannot be replaced
  char head[8];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  txt in(static_cast<const void*>(head), got);
  SkipByteOrderMark(in);
  if (StartsWithSongMagic(in)) {
    throw Failure(output, "is a song file; give --force to write audio over it", kExitUsage);
  }
}

void RefuseSongUnderAudioName(const std::string& out, bool force) {
  if (force || out == "-" || !NamesAudio(out)) return;
  throw Failure(out,
                "names an audio file, and song files are .klt or .klv: kelvor render writes "
                "audio (give --force to write the song under this name)",
                kExitUsage);
}

void RefuseStemsBeside(const std::string& mix) {
  struct stat file {};
  const bool exists = stat(mix.c_str(), &file) == 0;
  if (NamesADescriptor(mix) || (exists && !S_ISREG(file.st_mode))) {
    throw Failure(mix, "is no regular file: --stems names each channel's file after the output",
                  kExitUsage);
  }
}

bool IsBinarySong(const std::string& bytes) {
  txt in(static_cast<const void*>(bytes.data()), bytes.size());
  SkipByteOrderMark(in);
  return StartsWithBinaryMagic(in);
}

namespace {

// The library's lines, each with its newline, appended to `lines` while one
// is alive; standard error again after it.
class LibraryLinesInto {
 public:
  explicit LibraryLinesInto(std::string& lines) { kelvor::SetLog(Keep, &lines); }
  LibraryLinesInto(const LibraryLinesInto&) = delete;
  LibraryLinesInto& operator=(const LibraryLinesInto&) = delete;
  ~LibraryLinesInto() { kelvor::SetLog(nullptr, nullptr); }

 private:
  static void Keep(void* user, const char* line) {
    static_cast<std::string*>(user)->append(line).push_back('\n');
  }
};

}  // namespace

namespace {

// For a text song that fails to load without naming its line: the command
// that finds the line.
std::string WhereHint(const std::string& path, const std::string& bytes,
                      const std::string& problem) {
  txt in(static_cast<const void*>(bytes.data()), bytes.size());
  SkipByteOrderMark(in);
  const bool text = StartsWithSongMagic(in) && !IsBinarySong(bytes);
  if (!text || path == "-" || problem.find("line ") != std::string::npos) return "";
  return " (kelvor check " + path + " gives its line)";
}

}  // namespace

// The library's lines are held back: its last failure says the same in
// plain words, and becomes the one line the tool prints.
void LoadSongBytes(Song& song, const std::string& path, const std::string& bytes) {
  const std::string name = SongName(path);
  if (bytes.empty()) throw Failure(name, "is empty: a song file has at least its first line");
  txt in(static_cast<const void*>(bytes.data()), bytes.size());
  int result = 0;
  std::string said;
  kelvor::SetLastFailure("");
  {
    const LibraryLinesInto held(said);
    result = LoadSongFrom(song, in, name.c_str());
  }
  if (result != 0) {
    const std::string problem = LibraryProblem(kelvor::LastFailure(), name, "cannot load");
    throw Failure(name, problem + WhereHint(path, bytes, problem));
  }
  std::fputs(Visible(said).c_str(), stderr);  // nothing is expected here, but hide nothing
}

void LoadSong(Song& song, const std::string& path) {
  LoadSongBytes(song, path, ReadSongFile(path));
}

namespace {

// "-": the song file's bytes on standard output; the binary form never on a
// terminal.
void WriteSongToStandardOutput(const void* bytes, unsigned long size, bool binary) {
  if (binary && isatty(STDOUT_FILENO)) {
    throw UsageError("the binary form is not for a terminal: send it to a pipe or a file");
  }
  if (std::fwrite(bytes, 1, size, stdout) != size || std::fflush(stdout) != 0) {
    throw Failure("standard output", SystemError("cannot write"));
  }
}

}  // namespace

// Save checks none of its writes: the song's bytes are made in memory and
// written here, each write and the close checked, so that a full disk is
// said with its reason and leaves nothing behind. A song that would not load
// back as the same song is not written at all.
void SaveSong(Song& song, const std::string& path, bool binary) {
  const std::string problem = kelvor::SaveProblem(song);
  if (!problem.empty()) throw Failure(path, "cannot be saved: " + problem);
  unsigned long size = 0;
  const std::unique_ptr<void, decltype(&std::free)> bytes(song.SaveMemory(binary, &size),
                                                          &std::free);
  if (!bytes) throw Failure(path, "cannot write: out of memory");
  if (path == "-") return WriteSongToStandardOutput(bytes.get(), size, binary);
  PendingFile out(path);
  CheckedDescriptor file(out.ReleaseDescriptor());
  file.WriteAll(bytes.get(), size);
  if (const int error = file.Close()) throw Failure(path, SystemReason("cannot write", error));
  out.Commit();
}

void RefuseToReplaceSong(const std::string& out, bool force) {
  if (!force && out != "-" && IsRegularFile(out)) {
    throw Failure(out, "exists; give --force to replace it", kExitUsage);
  }
}

}  // namespace tool
