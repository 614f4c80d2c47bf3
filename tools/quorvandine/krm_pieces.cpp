/*
 * Finds the files the krm engine needs and throws ToolError at the first required one that is
 * absent or any that is refused. FindKrmPieces goes in order: the .krm first, since the dll is
 * looked for in its folder, then wine, wineserver and the host. The .krm and the host come from a
 * given path or from the folders OwnPieceFolders derives from the running executable, the wine
 * programs from PATH. Each file found goes through Trusted before the pieces are returned.
 */
#include "tools/quorvandine/krm_pieces.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tools/common/file_ops.h"
#include "tools/common/tool_error.h"
#include "tools/quorvandine/trust.h"

// The folder the build writes this executable to, and the win32 build of the same
// tree (CMake sets both); an executable found anywhere else is not a build's.
#ifndef QV_TOOL_BUILD_DIR
#define QV_TOOL_BUILD_DIR ""
#endif
#ifndef QV_WIN32_BUILD_DIR
#define QV_WIN32_BUILD_DIR ""
#endif

namespace cli {
namespace {

using tool::ToolError;

// The absolute path with symbolic links resolved, or "" when realpath fails, as it does for a path
// that does not exist.
std::string Real(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : "";
}

// stat follows symbolic links, so a link to a regular file passes; a folder or a device does not.
bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A piece is loaded or run only while nobody else can change it (trust.h); a
// refusal names the file or folder at fault.
const std::string& Trusted(const std::string& path) {
    const std::string why = WhyUntrusted(path);
    if (!why.empty()) {
        throw ToolError("--engine krm: " + why +
                        " (what it loads or runs must be owned by root or by you, and "
                        "writable by nobody else)");
    }
    // This is the caller's own string, so the reference must not be kept when a temporary was
    // passed in.
    return path;
}

// The first of our own folders that holds the piece; empty when none does.
std::string OwnPiece(const std::string& name) {
    for (const std::string& dir : OwnPieceFolders()) {
        const std::string path = dir + "/" + name;
        // Resolved here, so that FindKrmPieces looks for the dll beside the real file and not
        // beside a link to it.
        if (IsFile(path)) return Real(path);
    }
    return "";
}

std::string Looked() {
    std::string folders;
    for (const std::string& dir : OwnPieceFolders()) folders += (folders.empty() ? "" : ", ") + dir;
    return folders.empty() ? "no folder of its own: it is neither installed nor in its build tree"
                           : "looked in " + folders;
}

// A given piece: it must be there.
std::string Given(const std::string& option, const std::string& path) {
    if (!IsFile(path)) throw ToolError(option + " " + path + ": no such file");
    return Real(path);
}

// The krm engine's own Wine prefix: $XDG_CACHE_HOME/quorvandine/wine, else
// ~/.cache/quorvandine/wine.
std::string WinePrefix() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    // Only an absolute path is taken: a relative XDG_CACHE_HOME falls through to HOME, and a
    // relative HOME is refused like a missing one, since either would make the prefix depend on
    // the working folder.
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            throw ToolError(
                "--engine krm: neither XDG_CACHE_HOME nor HOME is set, so there is no cache folder "
                "for its Wine prefix");
        }
        base = std::string(home) + "/.cache";
    }
    return base + "/quorvandine/wine";
}

}  // namespace

std::vector<std::string> OwnPieceFolders() {
    std::vector<std::string> folders;
    const std::string exe = Real("/proc/self/exe");
    if (exe.empty()) return folders;
    const std::string dir = tool::DirOf(exe);
    // Installed: PREFIX/bin/quorvandine, PREFIX/share/quorvandine/win32.
    if (tool::BaseOf(dir) == "bin") {
        // An executable in /opt/q/bin gives /opt/q/share/quorvandine/win32.
        folders.push_back(tool::DirOf(dir) + "/share/quorvandine/win32");
    }
    const std::string built = Real(QV_TOOL_BUILD_DIR);
    if (!built.empty() && built == dir && QV_WIN32_BUILD_DIR[0] != 0) {
        folders.push_back(QV_WIN32_BUILD_DIR);
    }
    return folders;
}

std::string OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    for (;;) {
        const size_t colon = rest.find(':');
        // For the last entry colon is npos and substr takes all that is left, so that entry is
        // still tried before the loop ends.
        const std::string dir = rest.substr(0, colon);
        const std::string file = dir + "/" + program;
        // IsFile is needed beside access, because X_OK also holds for a folder that can be
        // entered.
        if (!dir.empty() && dir[0] == '/' && IsFile(file) && access(file.c_str(), X_OK) == 0) {
            return file;
        }
        if (colon == std::string::npos) return "";
        rest.erase(0, colon + 1);
    }
}

KrmPieces FindKrmPieces(const std::string& krm, const std::string& krmHost) {
    KrmPieces p;
    p.krm = krm.empty() ? OwnPiece("Quorvandine.krm") : Given("--krm", krm);
    if (p.krm.empty()) {
        throw ToolError("--engine krm: no Quorvandine.krm installed with this quorvandine (" +
                        Looked() + "); build it with make win32, or give --krm FILE");
    }
    Trusted(p.krm);
    const std::string dll = tool::DirOf(p.krm) + "/KRM32.dll";
    if (!IsFile(dll)) {
        throw ToolError(
            "--engine krm: no KRM32.dll beside " + p.krm +
            " (the plug-in needs the host's effect library there; make win32 builds our stand-in)");
    }
    Trusted(dll);
    p.wine = OnPath("wine");
    if (p.wine.empty()) {
        throw ToolError(
            "--engine krm: wine is not on PATH (install wine and wine32, or use --engine "
            "builtin)");
    }
    Trusted(p.wine);
    p.wineserver = OnPath("wineserver");
    // Unlike wine, a missing wineserver does not end the search; there is then no file to check.
    if (!p.wineserver.empty()) Trusted(p.wineserver);
    p.krmHost = krmHost.empty() ? OwnPiece("krm-host.exe") : Given("--krm-host", krmHost);
    if (p.krmHost.empty()) {
        throw ToolError("--engine krm: no krm-host.exe installed with this quorvandine (" +
                        Looked() + "); build it with make win32, or give --krm-host FILE");
    }
    Trusted(p.krmHost);
    // Only the path is worked out; nothing here creates the folder.
    p.prefix = WinePrefix();
    return p;
}

}  // namespace cli
