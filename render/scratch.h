// Scratch memory for one call: a zero-filled movable global block, locked
// right after it is allocated and held as the pair of handle and pointer.
#ifndef QUORVANDINE_RENDER_SCRATCH_H
#define QUORVANDINE_RENDER_SCRATCH_H

#include <cstddef>
#include <cstdint>

#include "platform/windows.h"

namespace qv {

struct ScratchBlock {
    HGLOBAL handle;  // null when not held
    uint8_t* mem;    // locked address
};

// Allocates (GMEM_MOVEABLE | GMEM_ZEROINIT) and locks `bytes`. On failure
// the block is not held: a block that could not be locked is freed at once.
bool ObtainScratch(ScratchBlock* block, SIZE_T bytes);

// Unlocks and frees a held block; does nothing for one not held.
void ReleaseScratch(ScratchBlock* block);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_SCRATCH_H
