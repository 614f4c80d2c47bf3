// The stand-in KRM32 library's source compiled into the test host under
// other names, so the host can work out each decorated frame on its own,
// without KRM32.dll, and compare it with what the real loader's DLLs give.
#include "tests/win/decorated/standin_in_host.h"

#define krBuildMask HostBuildMask
#define krMergeFrame HostMergeFrame
#include "hostlib/krm32_standin.cpp"
