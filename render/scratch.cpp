#include "render/scratch.h"

extern "C" int ObtainScratch(ScratchBlock* block, SIZE_T nBytes) {
    block->hMem = nullptr;
    block->lpMem = nullptr;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, nBytes);
    if (h == nullptr) return 0;
    uint8_t* p = static_cast<uint8_t*>(GlobalLock(h));
    if (p == nullptr) {
        GlobalFree(h);
        return 0;
    }
    block->hMem = h;
    block->lpMem = p;
    return 1;
}

extern "C" void ReleaseScratch(ScratchBlock* block) {
    if (block->hMem == nullptr) return;
    GlobalUnlock(block->hMem);
    GlobalFree(block->hMem);
    block->hMem = nullptr;
    block->lpMem = nullptr;
}
