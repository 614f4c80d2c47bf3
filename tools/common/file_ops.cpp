// The file helpers the output files are built from (file_ops.h), and writing
// whole buffers with the errno of the write that really failed.
#include "tools/common/file_ops.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <type_traits>

namespace tool {

// Turns failed system calls into ToolError messages that carry the errno text, and supplies the
// path, identity, write, rename and sync steps for output files. Problems with the names throw
// with ToolError's default status, failed writes and syncs with status 1. FrameSequence shows the
// order: the folder and input checks run before any work, the data is synced before
// RenameNoReplace gives it its final name, and SyncFolder follows the last rename.
ToolError::ToolError(const std::string& msg, int exitStatus)
    : std::runtime_error(msg), status(exitStatus) {}

std::string ErrnoText(int err) {
    char buffer[256];
    // The GNU strerror_r returns the text (maybe not in buffer); the XSI one fills buffer.
    auto result = strerror_r(err, buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), char*>) {
        return result;
    } else {
        return result == 0 ? std::string(buffer) : "error " + std::to_string(err);
    }
}

void WriteAll(int fd, const void* data, size_t size, const std::string& name) {
    const char* p = static_cast<const char*>(data);
    // With 10 bytes to write and 4 taken, p moves on 4 and the next call offers the other 6. A
    // size of 0 writes nothing and succeeds.
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        // Interrupted before any byte was taken, so the same range is offered again.
        if (n < 0 && errno == EINTR) continue;
        // A short write is retried: the next write fails with the real cause.
        if (n < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
        // A return of 0 sets no errno and would loop forever, so it is reported as a full disk.
        if (n == 0) throw ToolError(name + ": cannot write: " + ErrnoText(ENOSPC), 1);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// O_TRUNC empties an existing file at once and a failure unlinks the path, so the earlier content
// is lost either way.
void WriteWholeFile(const std::string& path, const void* data, size_t size,
                    const std::string& name) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
    try {
        WriteAll(fd, data, size, name);
    } catch (...) {
        close(fd);
        unlink(path.c_str());
        throw;
    }
    // close can be the first call to report a delayed write error. Its errno is saved because
    // unlink may overwrite it.
    if (close(fd) != 0) {
        const int err = errno;
        unlink(path.c_str());
        throw ToolError(name + ": cannot write: " + ErrnoText(err), 1);
    }
}

// "out/a.png" gives "out", and "/a.png" gives "/" rather than an empty string.
std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FinalTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        // Any lstat failure ends the walk, so a name that does not exist yet is returned as it
        // stands.
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        // Forty links are followed; a forty-first counts as a loop.
        if (hops == 40) throw ToolError(path + ": " + ErrnoText(ELOOP));
        // Some file systems report a link size of 0, hence the floor of 255. readlink adds no
        // terminator, so the text is cut by n.
        std::vector<char> buffer(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 2);
        const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) throw ToolError(path + ": " + ErrnoText(errno));
        std::string link(buffer.data(), static_cast<size_t>(n));
        if (link.empty()) throw ToolError(path + ": " + ErrnoText(ENOENT));
        // A link /out/a that holds "b/c" leads to /out/b/c.
        at = link[0] == '/' ? link : DirOf(at) + "/" + link;
    }
}

void CheckFolder(const std::string& path, const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) throw ToolError(path + ": no such folder " + dir);
        throw ToolError(path + ": " + dir + ": " + ErrnoText(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw ToolError(path + ": " + dir + " is not a folder");
}

std::vector<Identity> IdentitiesOf(const std::vector<std::string>& inputs) {
    std::vector<Identity> ids;
    for (const std::string& input : inputs) {
        struct stat st;
        // stat follows links, so a linked input is recorded as the file it reaches. Inputs that
        // fail stat are skipped.
        if (stat(input.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino, input});
    }
    return ids;
}

void CheckNotInput(const std::string& path, const struct stat& st,
                   const std::vector<Identity>& inputs, const std::string& file) {
    for (const Identity& id : inputs) {
        if (id.dev == st.st_dev && id.ino == st.st_ino) {
            throw ToolError(path + ": " + (file.empty() ? "" : file + " ") + "is the input " +
                            id.name + " (the same file); write the output elsewhere");
        }
    }
}

std::string RandomTag() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once per thread, with the process id in the upper 32 bits and the time added to the
    // random seed.
    thread_local std::mt19937_64 generator(std::random_device{}() ^
                                           (static_cast<uint64_t>(getpid()) << 32) ^
                                           static_cast<uint64_t>(time(nullptr)));
    std::string tag(8, 'x');
    // The -1 leaves out the string's closing zero, so the index runs from 0 to 61.
    for (char& c : tag) c = kChars[generator() % (sizeof kChars - 1)];
    return tag;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these three errors mean the flag is unsupported. Others return with errno intact, which
    // Journal::In reads to tell EEXIST from the rest.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st;
    // lstat also sees a dangling link as an existing name. errno is set by hand because it still
    // holds link's error.
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

void SyncFolder(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void SyncFile(const std::string& path, const std::string& name) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
    // EINVAL and EROFS mean this file cannot be synced at all, which is not treated as a failed
    // write.
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        close(fd);
        throw ToolError(name + ": cannot write: " + ErrnoText(err), 1);
    }
    close(fd);
}

void SyncFilesystem(const std::string& dir, const std::string& name) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ToolError(name + ": cannot write: " + ErrnoText(errno), 1);
    // syncfs flushes the whole file system that holds dir. Commit calls it before the first frame
    // is moved in.
    if (syncfs(fd) != 0) {
        const int err = errno;
        close(fd);
        throw ToolError(name + ": cannot write: " + ErrnoText(err), 1);
    }
    close(fd);
}

// Throws under any policy, so callers test for kYes first. Pattern out/%04d.png with example
// out/0003.png reads "out/%04d.png: out/0003.png exists (use -y to overwrite)".
[[noreturn]] void Exists(const std::string& path, Overwrite policy, const std::string& example) {
    const std::string what = example.empty() ? ": exists" : ": " + example + " exists";
    if (policy == Overwrite::kNever) throw ToolError(path + what + " (not overwritten: -n)");
    throw ToolError(path + what + " (use -y to overwrite)");
}

}  // namespace tool
