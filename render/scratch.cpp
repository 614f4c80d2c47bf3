/*
 * Pairs a global allocation with its lock, so that a caller ends up with both handle and address
 * or with neither.
 */
#include "render/scratch.h"

namespace qv {

bool ObtainScratch(ScratchBlock* block, SIZE_T bytes) {
    block->handle = nullptr;
    block->mem = nullptr;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (h == nullptr) return false;
    uint8_t* p = static_cast<uint8_t*>(GlobalLock(h));
    if (p == nullptr) {
        GlobalFree(h);
        return false;
    }
    block->handle = h;
    block->mem = p;
    return true;
}

void ReleaseScratch(ScratchBlock* block) {
    if (block->handle == nullptr) return;
    GlobalUnlock(block->handle);
    GlobalFree(block->handle);
    // Cleared so that a second release of the same block returns at once.
    block->handle = nullptr;
    block->mem = nullptr;
}

}  // namespace qv
