/* Loaded before the C library (LD_PRELOAD), makes the system look like one
   without unnamed files (O_TMPFILE), as other systems, FUSE and NFS are:
   the tools then make their new file under a name, and their private copy
   for an output written in place too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*openat_fn)(int, const char*, int, ...);

static int call(const char* name, int dir, const char* path, int flags,
                mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  openat_fn real = (openat_fn)dlsym(RTLD_NEXT, name);
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(dir, path, flags, mode);
}

#define MODE(flags, mode)                         \
  do {                                            \
    if ((flags) & (O_CREAT | O_TMPFILE)) {        \
      va_list args;                               \
      va_start(args, flags);                      \
      mode = va_arg(args, mode_t);                \
      va_end(args);                               \
    }                                             \
  } while (0)

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  MODE(flags, mode);
  return call("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  MODE(flags, mode);
  return call("openat64", dir, path, flags, mode);
}

typedef int (*open_fn)(const char*, int, ...);

static int call_open(const char* name, const char* path, int flags,
                     mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  open_fn real = (open_fn)dlsym(RTLD_NEXT, name);
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  MODE(flags, mode);
  return call_open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  MODE(flags, mode);
  return call_open("open64", path, flags, mode);
}
