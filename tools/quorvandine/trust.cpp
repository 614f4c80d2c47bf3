#include "tools/quorvandine/trust.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cli {
namespace {

std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry, *found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry, *found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

// What is wrong with one file or folder; empty when nothing is.
std::string Fault(const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != geteuid()) return "owned by " + UserName(st.st_uid);
    // /tmp: everyone may make files in it, nobody may remove another's.
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return "";
    if ((st.st_mode & S_IWOTH) != 0) return "writable by everyone";
    if ((st.st_mode & S_IWGRP) != 0) return "writable by group " + GroupName(st.st_gid);
    return "";
}

std::string RealPath(const std::string& path, std::string* why) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) return buffer;
    *why = path + ": " + std::strerror(errno);
    return "";
}

// The first fault of chain (a path without links) or a folder on the way to it
// from /, told as a fault of the piece called name, whose real path is real.
std::string ChainFault(const std::string& chain, const std::string& real, const std::string& name) {
    std::vector<std::string> parts = {"/"};
    for (size_t slash = chain.find('/', 1); slash != std::string::npos;
         slash = chain.find('/', slash + 1)) {
        parts.push_back(chain.substr(0, slash));
    }
    if (chain != "/") parts.push_back(chain);
    for (const std::string& part : parts) {
        struct stat st;
        if (lstat(part.c_str(), &st) != 0) return part + ": " + std::strerror(errno);
        const std::string fault = Fault(st);
        if (fault.empty()) continue;
        if (part == real) return name + ": " + fault;
        return name + ": its folder " + part + " is " + fault;
    }
    return "";
}

}  // namespace

// The folders the name is reached through (a link there could be changed by whoever
// can write them), then the file it leads to and the folders on the way to that.
std::string WhyUntrusted(const std::string& path) {
    std::string why;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string realFolder = RealPath(folder, &why);
    if (realFolder.empty()) return why;
    const std::string real = RealPath(path, &why);
    if (real.empty()) return why;
    why = ChainFault(realFolder, real, path);
    return why.empty() ? ChainFault(real, real, path) : why;
}

}  // namespace cli
