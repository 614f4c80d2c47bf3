// Scratch memory for one call: a zero-filled movable global block, locked
// right after it is allocated and held as the pair of handle and pointer.
#ifndef QUORVANDINE_RENDER_SCRATCH_H
#define QUORVANDINE_RENDER_SCRATCH_H

#include <stddef.h>
#include <stdint.h>

#include "plugin/effect_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ScratchBlock {
    HGLOBAL hMem;    // null when not held
    uint8_t* lpMem;  // locked address
} ScratchBlock;

// Allocates (GMEM_MOVEABLE | GMEM_ZEROINIT) and locks nBytes. On failure the
// block is not held: a block that could not be locked is freed at once.
int ObtainScratch(ScratchBlock* block, SIZE_T nBytes);

// Unlocks and frees a held block; does nothing for one not held.
void ReleaseScratch(ScratchBlock* block);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QUORVANDINE_RENDER_SCRATCH_H
