#include "own_descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "storage.h"

namespace {

// N from "N", when that is all there is; -1 otherwise.
int number(const char* text) {
  if (*text < '0' || *text > '9')
    return -1;
  char* end;
  long n = strtol(text, &end, 10);
  return *end == '\0' && n <= 1 << 20 ? static_cast<int>(n) : -1;
}

int descriptor_in_name(const std::string& path) {
  if (path == "/dev/stdin")
    return 0;
  if (path == "/dev/stdout")
    return 1;
  if (path == "/dev/stderr")
    return 2;
  const std::string mine = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (const std::string& folder :
       {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
        std::string("/proc/thread-self/fd/"), mine}) {
    if (path.compare(0, folder.size(), folder) == 0) {
      int fd = number(path.c_str() + folder.size());
      if (fd >= 0)
        return fd;
    }
  }
  // Spelt another way (/dev/fd/../fd/1, a relative link into /proc, the
  // folder of our one thread: /proc/PID/task/TID/fd): a number in a folder
  // that is our descriptors' own.
  std::string::size_type slash = path.find_last_of('/');
  int fd = number(path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  struct stat folder, fds;
  if (fd < 0 ||
      stat(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(),
           &folder) != 0)
    return -1;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"})
    if (stat(own, &fds) == 0 && same_file(folder, fds))
      return fd;
  return -1;
}

// Not a link of another user in a sticky folder that all may write: that
// user could point it at any of our descriptors. The output's own search
// then refuses it.
bool may_follow(const std::string& link) {
  std::string::size_type slash = link.find_last_of('/');
  std::string folder = slash == std::string::npos ? "."
                       : slash == 0              ? "/"
                                                 : link.substr(0, slash);
  struct stat st, dir;
  if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return true;  // not a link: nothing to follow
  if (stat(folder.c_str(), &dir) != 0)
    return false;
  return !(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH) ||
         st.st_uid == geteuid() || st.st_uid == dir.st_uid;
}

// The descriptor the name, or the chain of links it starts, names.
int named_descriptor(const char* path) {
  std::string next = path;
  for (int links = 0; links <= 40; ++links) {
    int fd = descriptor_in_name(next);
    if (fd >= 0)
      return fd;
    if (!may_follow(next))
      return -1;
    char target[4096];
    ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
    if (n <= 0)
      return -1;
    target[n] = '\0';
    if (target[0] != '/') {
      std::string::size_type slash = next.find_last_of('/');
      next = slash == std::string::npos ? std::string() : next.substr(0, slash + 1);
      next += target;
    } else {
      next = target;
    }
  }
  return -1;
}

}  // namespace

int own_descriptor(const char* path) {
  int fd = named_descriptor(path);
  struct stat open, named;
  if (fd < 0 || fstat(fd, &open) != 0 || stat(path, &named) != 0 ||
      !same_file(open, named))
    return -1;
  return fd;
}

int own_descriptor_output(const char* path) {
  int fd = own_descriptor(path);
  if (fd < 0)
    return kNotOwnDescriptor;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}
