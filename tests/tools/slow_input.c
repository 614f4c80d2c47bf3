/* A preloaded shim that makes one file a slow input, as a file on a stalled network
 * share would be, for the tests of a reader that is told to stop:
 *   QV_SLOW_FILE=PATH QV_SLOW_FROM=K   from the K-th open of PATH on (counting from 1),
 *                                      each read of it waits 50 ms and gives 4 KiB;
 *   QV_FAIL_FILE=PATH QV_FAIL_FROM=K   from the K-th open of PATH on, open fails (EIO);
 *   QV_HOLD_FILE=PATH QV_HOLD_FROM=K   from the K-th open of PATH on, open first waits
 *                                      until the slow file has been read slowly once (at
 *                                      most 20 s): what the open sets off (a failure, a
 *                                      refusal) then comes while that slow read is under
 *                                      way, however the threads are scheduled.
 * Files are told apart by device and inode, so any name of them counts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define MAX_FDS 4096

static atomic_int slow_opens, fail_opens, hold_opens, slow_reads;
static atomic_char slow_fd[MAX_FDS];

static int same_file(const char* env, const struct stat* st) {
    const char* path = getenv(env);
    struct stat target;
    return path != NULL && stat(path, &target) == 0 && target.st_dev == st->st_dev &&
           target.st_ino == st->st_ino;
}

static int from(const char* env) {
    const char* text = getenv(env);
    return text != NULL ? atoi(text) : 1;
}

/* Before the open: a file to fail from its K-th open on. */
static int refused(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !same_file("QV_FAIL_FILE", &st)) return 0;
    return atomic_fetch_add(&fail_opens, 1) + 1 >= from("QV_FAIL_FROM");
}

/* Before the open: a file whose open waits for the slow file's first slow read. */
static void held(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !same_file("QV_HOLD_FILE", &st) ||
        atomic_fetch_add(&hold_opens, 1) + 1 < from("QV_HOLD_FROM")) {
        return;
    }
    const struct timespec pause = {0, 1000000};
    for (int waited = 0; atomic_load(&slow_reads) == 0 && waited < 20000; ++waited) {
        nanosleep(&pause, NULL);
    }
}

/* After it: a descriptor of the slow file, from its K-th open on. */
static int opened(int fd) {
    struct stat st;
    if (fd < 0 || fd >= MAX_FDS) return fd;
    slow_fd[fd] = 0;
    if (fstat(fd, &st) == 0 && same_file("QV_SLOW_FILE", &st) &&
        atomic_fetch_add(&slow_opens, 1) + 1 >= from("QV_SLOW_FROM")) {
        slow_fd[fd] = 1;
    }
    return fd;
}

#define OPEN_LIKE(name, ...)                    \
    {                                           \
        mode_t mode = 0;                        \
        if (flags & (O_CREAT | O_TMPFILE)) {    \
            va_list args;                       \
            va_start(args, flags);              \
            mode = va_arg(args, mode_t);        \
            va_end(args);                       \
        }                                       \
        held(path);                             \
        if (refused(path)) {                    \
            errno = EIO;                        \
            return -1;                          \
        }                                       \
        return opened(real(__VA_ARGS__, mode)); \
    }

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    OPEN_LIKE(open, path, flags)
}

int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    OPEN_LIKE(open64, path, flags)
}

int openat(int dir, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    OPEN_LIKE(openat, dir, path, flags)
}

ssize_t read(int fd, void* buffer, size_t size) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (fd >= 0 && fd < MAX_FDS && slow_fd[fd]) {
        const struct timespec pause = {0, 50000000};
        atomic_fetch_add(&slow_reads, 1);
        nanosleep(&pause, NULL);
        if (size > 4096) size = 4096;
    }
    return real(fd, buffer, size);
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (fd >= 0 && fd < MAX_FDS) slow_fd[fd] = 0;
    return real(fd);
}
