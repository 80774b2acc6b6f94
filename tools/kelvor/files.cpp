// Song files in and out, and files written whole or not at all; the convert
// and new commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "checked_io.h"
#include "log.h"
#include "savecheck.h"
#include "song.h"
#include "tool.h"
#include "txt.h"
#include "visible.h"

namespace tool {

namespace {

// Temporary files the signal handler removes. It reads only this fixed
// table: a mix and four stems fit.
constexpr int kPendingSlots = 8;
constexpr size_t kPendingPathChars = 4096;
char gPendingPaths[kPendingSlots][kPendingPathChars];
volatile std::sig_atomic_t gPendingUsed[kPendingSlots];

// Worker processes of a render of several songs, 0 in a free slot: the
// signal that ends the tool stops them too, and they remove their own
// temporary files.
volatile std::sig_atomic_t gWorkers[kMostJobs];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingAndDie(int signal) {
  for (int i = 0; i < kPendingSlots; ++i) {
    if (gPendingUsed[i]) unlink(gPendingPaths[i]);
  }
  for (const volatile std::sig_atomic_t& worker : gWorkers) {
    if (worker > 0) kill(worker, signal);
  }
  for (const volatile std::sig_atomic_t& worker : gWorkers) {
    if (worker > 0) waitpid(worker, nullptr, 0);  // gone, and its files with it, before the tool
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

int ReportFailures(const std::function<int()>& command) {
  try {
    return command();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kelvor: %s (see kelvor --help)\n", Visible(e.what()).c_str());
    return kExitUsage;
  } catch (const Failure& e) {
    std::fprintf(stderr, "kelvor: %s\n", Visible(e.what()).c_str());
    return e.status;
  } catch (const std::exception& e) {  // the audio output, out of memory
    std::fprintf(stderr, "kelvor: %s\n", Visible(e.what()).c_str());
    return kExitFailure;
  }
}

std::string SystemError(const char* what) {
  return SystemReason(what, errno);
}

std::string SystemReason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

void InstallCleanupHandlers() {
  for (int signal : kCleanupSignals) std::signal(signal, RemovePendingAndDie);
}

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kCleanupSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &before);
}

HeldSignals::~HeldSignals() {
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void AddWorker(pid_t worker) {
  for (volatile std::sig_atomic_t& slot : gWorkers) {
    if (slot == 0) {
      slot = worker;
      return;
    }
  }
}

void RemoveWorker(pid_t worker) {
  for (volatile std::sig_atomic_t& slot : gWorkers) {
    if (slot == worker) slot = 0;
  }
}

void ForgetWorkers() {
  for (volatile std::sig_atomic_t& slot : gWorkers) slot = 0;
}

namespace {

constexpr int kMostLinks = 40;  // symbolic links followed before giving up, as the kernel does

// Names that reach an open descriptor through /proc ("/dev/fd/3",
// "/dev/stdout"): replacing what they point at would miss the descriptor.
bool NamesADescriptor(const std::string& path) {
  for (const char* prefix : {"/dev/fd/", "/dev/std", "/proc/"}) {
    if (path.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

// The file a chain of symbolic links ends at (which need not exist yet);
// `path` itself when it is no link.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    std::string pointed(static_cast<size_t>(link.st_size) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), &pointed[0], pointed.size());
    if (length < 0) return path;
    pointed.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (pointed[0] != '/' && slash != std::string::npos)
      pointed = path.substr(0, slash + 1) + pointed;
    path = pointed;
  }
  return path;
}

// Whether the user may write the file, as access() says; root, who may
// write anything, keeps a file that no write bit at all marks writable.
bool MayWrite(const std::string& path, const struct stat& file) {
  if (access(path.c_str(), W_OK) != 0) return false;
  return geteuid() != 0 || (file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// The replacement has the old file's owner and group where the user may
// give them (its group at least, when the user belongs to it), then its
// mode: changing the owner clears the set-id bits.
void KeepOwnerAndMode(int descriptor, const struct stat& old) {
  if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    // A group the user is not in stays the user's own.
    const int ignored = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
    static_cast<void>(ignored);
  }
  fchmod(descriptor, old.st_mode & 07777);
}

// A temporary name beside `target`, or in the temporary folder.
std::string TemporaryPattern(const std::string& target, bool beside) {
  if (!beside) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/kelvor.XXXXXX";
  }
  const size_t slash = target.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, base) + "." + target.substr(base) + ".XXXXXX";
}

// Copies the whole of `from` into `to`, both open descriptors.
bool CopyAll(int from, int to) {
  char buffer[1 << 16];
  if (lseek(from, 0, SEEK_SET) != 0) return false;
  for (ssize_t got; (got = read(from, buffer, sizeof buffer)) != 0;) {
    if (got < 0) return false;
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = write(to, buffer + put, static_cast<size_t>(got - put));
      if (wrote < 0 && errno != EINTR) return false;
      if (wrote > 0) put += wrote;
    }
  }
  return true;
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

PendingFile::PendingFile(const std::string& target) : target(target) {
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  inPlace = NamesADescriptor(target) || (exists && !S_ISREG(existing.st_mode));
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    throw Failure(target, SystemError("cannot write"));
  }
  // The rename asks only the folder: the file's own mode must be asked here.
  if (exists && !inPlace && !MayWrite(target, existing)) {
    errno = EACCES;
    throw Failure(target, SystemError("cannot write"));
  }
  replaced = inPlace ? target : FollowLinks(target);
  temp = TemporaryPattern(replaced, !inPlace);
  descriptor = mkstemp(&temp[0]);
  if (descriptor < 0) throw Failure(target, SystemError("cannot write"));
  if (exists && !inPlace) {
    KeepOwnerAndMode(descriptor, existing);
  } else {
    fchmod(descriptor, NewFileMode());
  }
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
  if (inPlace) return CopyInPlace();
  if (std::rename(temp.c_str(), replaced.c_str()) != 0) {
    throw Failure(target, SystemError("cannot write"));
  }
  committed = true;
}

// A device, a FIFO or a descriptor's name is opened and written, never
// replaced; the temporary file goes once it is copied. A descriptor's name is
// appended to, so that "-o /dev/stdout >> file" keeps what the file held.
void PendingFile::CopyInPlace() {
  const int from = open(temp.c_str(), O_RDONLY);
  const int flags = O_WRONLY | (NamesADescriptor(target) ? O_APPEND : 0);
  const int to = from < 0 ? -1 : open(target.c_str(), flags);
  const bool copied = to >= 0 && CopyAll(from, to);
  const int error = errno;
  if (from >= 0) close(from);
  const bool closed = to >= 0 && close(to) == 0;
  errno = copied && !closed ? errno : error;
  if (!copied || !closed) throw Failure(target, SystemError("cannot write"));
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

std::string SongName(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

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
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, got);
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
  const unsigned char* magic = in.Peek(4);
  return magic && std::memcmp(magic, "KLVD", 4) == 0;
}

// The library's line on standard error is held back: its last failure says
// the same in plain words, and becomes the one line the tool prints.
void LoadSongBytes(Song& song, const std::string& path, const std::string& bytes) {
  const std::string name = SongName(path);
  txt in(static_cast<const void*>(bytes.data()), bytes.size());
  int result = 0;
  kelvor::SetLastFailure("");
  const std::string said = CaptureStderr([&] { result = LoadSongFrom(song, in, name.c_str()); });
  if (result != 0) throw Failure(name, LibraryProblem(kelvor::LastFailure(), name, "cannot load"));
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

namespace {

// Song files are edited by hand: an existing one is replaced only when asked.
void RefuseToReplaceSong(const std::string& out, bool force) {
  if (!force && out != "-" && IsRegularFile(out)) {
    throw Failure(out, "exists; give --force to replace it", kExitUsage);
  }
}

// --text or --binary; else the output's extension (.klt text, .klv binary);
// else the other form than the input's.
bool WritesBinary(const ConvertOptions& options, bool binaryIn) {
  if (options.text || options.binary) return options.binary;
  const std::string extension = LowerCaseExtension(options.out);
  if (extension == ".klt" || extension == ".klv") return extension == ".klv";
  return !binaryIn;
}

}  // namespace

int RunConvert(const ConvertOptions& options) {
  const std::string bytes = ReadSongFile(options.in);
  RefuseToReplaceInput(options.in, options.out);
  RefuseToReplaceSong(options.out, options.force);
  Song song;
  LoadSongBytes(song, options.in, bytes);
  const bool binaryIn = IsBinarySong(bytes);
  SaveSong(song, options.out, WritesBinary(options, binaryIn));
  return 0;
}

// The binary form when asked for, or when the name ends in .klv, as convert
// chooses.
int RunNew(const std::string& out, bool binary, bool force) {
  RefuseToReplaceSong(out, force);
  Song song;
  song.AllocDefSong();
  SaveSong(song, out, binary || LowerCaseExtension(out) == ".klv");
  return 0;
}

}  // namespace tool
