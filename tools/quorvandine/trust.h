// The one rule for every file the tool loads or runs (Quorvandine.krm, KRM32.dll,
// krm-host.exe, wine) and every folder on the way to it from /, as sudo and ssh
// check the files they trust: each owned by root or by the user running the tool,
// and writable by nobody else (no group or world write). A sticky folder open to
// everyone's writes (as /tmp is) passes only when root owns it: the files in it
// must still pass for themselves.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_TRUST_H
#define QUORVANDINE_TOOLS_QUORVANDINE_TRUST_H

#include <string>

namespace cli {

// Why path must not be loaded or run, in words that name the file or folder at
// fault ("/opt/q/win32/KRM32.dll: writable by group users", "/opt/q/win32/KRM32.dll:
// its folder /opt/q is owned by nobody"); empty when it passes. Links are followed:
// the file and folders checked are those of its real path.
std::string WhyUntrusted(const std::string& path);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_TRUST_H
