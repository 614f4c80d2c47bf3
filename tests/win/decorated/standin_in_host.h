// The stand-in KRM32 library's two routines as compiled into a Wine test
// host under other names (standin_in_host.cpp), so that the host can work
// out a decorated frame itself and compare it with what the loaded DLLs give.
#ifndef QUORVANDINE_TESTS_WIN_DECORATED_STANDIN_IN_HOST_H
#define QUORVANDINE_TESTS_WIN_DECORATED_STANDIN_IN_HOST_H

#include <cstdint>

#include "plugin/effect_api.h"

extern "C" int32_t KRAPI HostBuildMask(const uint8_t*, uint8_t*, int32_t, int32_t, uint32_t,
                                       uint32_t, void*);
extern "C" int32_t KRAPI HostMergeFrame(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, int32_t,
                                        int32_t, int32_t, uint32_t, uint32_t);

#endif  // QUORVANDINE_TESTS_WIN_DECORATED_STANDIN_IN_HOST_H
