// Files written whole or not at all, and the cleanup when a signal ends the
// tool: temporary files removed, worker processes stopped and waited for.
#ifndef KELVOR_TOOL_PENDING_FILE_H
#define KELVOR_TOOL_PENDING_FILE_H

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace tool {

// A file written whole or not at all. A regular file (or a name not yet in
// use) is written under a temporary name beside it (".NAME.XXXXXX") and
// renamed over it by Commit, so that nobody sees it half-written; a symbolic
// link is followed and its target replaced so. Anything else (a device, a
// FIFO, "/dev/fd/N") is written in place by Commit, from a temporary file in
// $TMPDIR. Unless committed the temporary file is removed, also when SIGINT,
// SIGTERM or SIGHUP ends the tool (InstallCleanupHandlers, which also makes
// a closed pipe a failed write rather than SIGPIPE). Throws Failure naming
// the target, or `name` where given ("standard output").
class PendingFile {
 public:
  explicit PendingFile(const std::string& target, const std::string& name = "");
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  const std::string& Path() const { return temp; }
  // Hands a descriptor of the file to a writer that closes it; the file
  // keeps its own, to flush the file to the device on Commit.
  int ReleaseDescriptor();
  // Flushes the file to the device, renames it into place and flushes the
  // folder; a device, FIFO or descriptor's name is copied into unflushed.
  void Commit();

 private:
  void Register();
  void CopyInPlace();
  void SyncFolder() const;
  std::string target;    // as named
  std::string shown;     // as messages name it
  std::string replaced;  // the file renamed over: target with its links followed
  std::string temp;
  bool inPlace = false;
  int descriptor = -1;
  int slot = -1;  // in the table the signal handler reads; -1: not in it
  bool committed = false;
};

// Names that reach an open descriptor through /proc ("/dev/fd/3",
// "/dev/stdout"): written in place, never replaced.
bool NamesADescriptor(const std::string& path);

void InstallCleanupHandlers();

// SIGINT, SIGTERM and SIGHUP wait while one is held, so that a worker is
// started and added without a signal in between.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  sigset_t before;
};

// Worker processes (at most kMostJobs) that the signal ending the tool also
// ends, and waits for, before the tool goes. A new worker forgets the ones
// its parent had: they are not its own.
void AddWorker(pid_t worker);
void RemoveWorker(pid_t worker);
void ForgetWorkers();

}  // namespace tool

#endif  // KELVOR_TOOL_PENDING_FILE_H
