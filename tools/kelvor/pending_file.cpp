#include "pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "failures.h"
#include "tool.h"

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

}  // namespace

void InstallCleanupHandlers() {
  for (int signal : kCleanupSignals) std::signal(signal, RemovePendingAndDie);
  // A reader that goes away fails the write that meets it (EPIPE), which is
  // reported, and the temporary files go as after any failure.
  std::signal(SIGPIPE, SIG_IGN);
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

// Whether a symbolic link at `path` may be followed, by the kernel's rule
// for shared folders: in a sticky folder that everyone may write (/tmp),
// only a link the user or the folder's owner made. The tool follows links
// itself, so the kernel would not refuse one that another user planted to
// have the output replace a file of the user's.
bool MayFollow(const std::string& path, const struct stat& link) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  struct stat holder {};
  if (stat(folder.c_str(), &holder) != 0) return true;
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == holder.st_uid;
}

// The file a chain of symbolic links ends at (which need not exist yet);
// `path` itself when it is no link. `shown` names the output in a refusal.
std::string FollowLinks(std::string path, const std::string& shown) {
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    if (!MayFollow(path, link)) {
      throw Failure(shown,
                    "cannot write: a symbolic link that another user made in a shared folder "
                    "is not followed");
    }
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

// A temporary name beside `target`, or in the temporary folder. Beside it,
// the name is cut (at a character's start) so that the dots and mkstemp's
// six letters still fit in a file name: an output named near the longest
// name a folder holds is written all the same.
std::string TemporaryPattern(const std::string& target, bool beside) {
  if (!beside) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/kelvor.XXXXXX";
  }
  const size_t slash = target.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string name = target.substr(base);
  constexpr size_t kRoom = NAME_MAX - (sizeof "..XXXXXX" - 1);  // bytes, the NUL left out
  if (name.size() > kRoom) {
    size_t cut = kRoom;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return target.substr(0, base) + "." + name + ".XXXXXX";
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

bool NamesADescriptor(const std::string& path) {
  for (const char* prefix : {"/dev/fd/", "/dev/std", "/proc/"}) {
    if (path.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

PendingFile::PendingFile(const std::string& target, const std::string& name)
    : target(target), shown(name.empty() ? target : name) {
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  inPlace = NamesADescriptor(target) || (exists && !S_ISREG(existing.st_mode));
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    throw Failure(shown, SystemError("cannot write"));
  }
  // The rename asks only the folder: the file's own mode must be asked here.
  if (exists && !inPlace && !MayWrite(target, existing)) {
    errno = EACCES;
    throw Failure(shown, SystemError("cannot write"));
  }
  replaced = inPlace ? target : FollowLinks(target, shown);
  temp = TemporaryPattern(replaced, !inPlace);
  descriptor = mkstemp(&temp[0]);
  if (descriptor < 0) throw Failure(shown, SystemError("cannot write"));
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
  const int writer = dup(descriptor);
  if (writer < 0) throw Failure(shown, SystemError("cannot write"));
  return writer;
}

// The file reaches the device before its name does, and the name before
// the tool says it is written: a power cut then leaves the old file or the
// whole new one, never an empty or partial file under the name.
void PendingFile::Commit() {
  const bool synced = inPlace || fsync(descriptor) == 0;
  const int error = errno;
  const bool closed = close(std::exchange(descriptor, -1)) == 0;
  if (!synced || !closed) {
    errno = synced ? errno : error;
    throw Failure(shown, SystemError("cannot write"));
  }
  if (inPlace) return CopyInPlace();
  if (std::rename(temp.c_str(), replaced.c_str()) != 0) {
    throw Failure(shown, SystemError("cannot write"));
  }
  committed = true;
  SyncFolder();
}

// A folder that cannot be opened for reading, or a file system that keeps
// no folder to sync (EINVAL), leaves the rename as the system has it.
void PendingFile::SyncFolder() const {
  const size_t slash = replaced.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : replaced.substr(0, slash + 1);
  const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (opened < 0) return;
  const bool synced = fsync(opened) == 0 || errno == EINVAL;
  const int error = errno;
  close(opened);
  errno = error;
  if (!synced) throw Failure(shown, SystemError("cannot write"));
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
  if (!copied || !closed) throw Failure(shown, SystemError("cannot write"));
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

}  // namespace tool
