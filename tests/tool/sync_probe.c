/* Preloaded into the tool by its durability tests: logs each fsync (the
 * path of the descriptor) and each rename to $KELVOR_SYNC_LOG, and makes
 * fsync fail with EIO on regular files or folders when $KELVOR_SYNC_FAIL is
 * "file" or "folder". With $KELVOR_FORKS_ALLOWED set to N, every fork after
 * the first N fails with EAGAIN, as at a process limit. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void Log(const char* what, const char* first, const char* second) {
  const char* log = getenv("KELVOR_SYNC_LOG");
  if (!log) return;
  const int file = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (file < 0) return;
  char line[3 * 4096 + 16];
  const int length = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second ? " " : "",
                              second ? second : "");
  if (length > 0 && write(file, line, (size_t)length) < 0) errno = 0;
  close(file);
}

static int Refused(int descriptor) {
  const char* fail = getenv("KELVOR_SYNC_FAIL");
  struct stat file;
  if (!fail || fstat(descriptor, &file) != 0) return 0;
  return (strcmp(fail, "file") == 0 && S_ISREG(file.st_mode)) ||
         (strcmp(fail, "folder") == 0 && S_ISDIR(file.st_mode));
}

int fsync(int descriptor) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  path[length < 0 ? 0 : length] = '\0';
  Log("fsync", path, NULL);
  if (Refused(descriptor)) {
    errno = EIO;
    return -1;
  }
  int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return next(descriptor);
}

int rename(const char* from, const char* to) {
  Log("rename", from, to);
  int (*next)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return next(from, to);
}

pid_t fork(void) {
  static int forks;  /* made by this process */
  const char* allowed = getenv("KELVOR_FORKS_ALLOWED");
  if (allowed && forks++ >= atoi(allowed)) {
    errno = EAGAIN;
    return -1;
  }
  pid_t (*next)(void) = (pid_t(*)(void))dlsym(RTLD_NEXT, "fork");
  return next();
}
