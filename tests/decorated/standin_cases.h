// Decorated frames rendered through the plug-in and our stand-in KRM32
// library, with the FNV-1a digest of the whole output frame (DecoratedFrames'
// clips and sentinel) after the call. The native tests and the Windows host
// both check these, so the native build and Quorvandine.krm + KRM32.dll are
// held to the same bytes.
#ifndef QUORVANDINE_TESTS_STANDIN_CASES_H
#define QUORVANDINE_TESTS_STANDIN_CASES_H

#include <cstdint>

#include "tests/decorated/decorated_fixture.h"

struct StandinCase {
    DecoratedRequest q;
    uint32_t frameDigest;
};

const StandinCase kStandinCases[] = {
    {{{720, 0, 0, 720, 480, 0.5f, EFF_DIR_GROW, 0x10, 0}, 0x000000FF}, 3488929861u},
    {{{720, 0, 0, 720, 480, 0.25f, EFF_DIR_SHRINK, 0x20, 12}, 0x00FFFFFF}, 4127863776u},
    {{{720, 10, 2, 640, 360, 0.6f, EFF_DIR_GROW, 0x40, 0}, 0x00202020}, 2454346065u},
    {{{721, 5, 3, 333, 241, 0.37f, EFF_DIR_GROW, 0x70, 7}, 0x00123456}, 295701381u},
    {{{200, 0, 0, 200, 150, 0.2f, EFF_DIR_GROW, 0x80, 300}, 0x0000FF00}, 2642456085u},
    {{{64, 0, 0, 64, 48, 0.9f, EFF_DIR_SHRINK, 0x30, 1}, 0xFF804020u}, 668010261u},
    {{{720, 0, 0, 720, 480, 0.001f, EFF_DIR_GROW, 0x10, 0}, 0x00FF00FF}, 890057157u},
    {{{97, 1, 1, 95, 61, 0.5f, EFF_DIR_SHRINK, 0x42, 0}, 0x00000000}, 2123018313u},
};

#endif  // QUORVANDINE_TESTS_STANDIN_CASES_H
