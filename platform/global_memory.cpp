/*
 * Implements the global memory calls on the C heap and lets a test make them fail. A handle is the
 * address of a Block, whose data pointer leads to the caller's bytes; AsBlock checks its magic
 * before lock, unlock or free goes on. Each of the four calls leaves an event through Record,
 * failed ones included. Failure settings, counts and trace are per thread, so a block freed on
 * another thread than its own unbalances both threads' counts.
 */
#include "platform/global_memory.h"

#include <cstdlib>
#include <new>

namespace {

struct Block {
    unsigned magic;
    int locks;
    unsigned char* data;
};

constexpr unsigned kMagic = 0x474D424Bu;  // "GMBK"

struct State {
    int failAllocAt = 0;
    int failLockAt = 0;
    uint32_t randomN = 0;
    uint32_t randomState = 0;
    int blocksHeld = 0;
    int locksHeld = 0;
    int eventCount = 0;
    GmEvent events[GM_MAX_EVENTS];
};

// One instance per thread, so tests and fuzzers running in parallel threads
// never see each other's failures or counts.
thread_local State g_state;

void Record(GmOp op, HGLOBAL h, SIZE_T size, UINT flags, int ok, LPVOID lpMem = nullptr) {
    State& s = g_state;
    // The count runs on when the array is full: after 70 calls it says 70 with 64 events kept, so
    // a reader must cap its index at GM_MAX_EVENTS.
    if (s.eventCount < GM_MAX_EVENTS)
        s.events[s.eventCount] = GmEvent{op, h, size, flags, ok, lpMem};
    ++s.eventCount;
}

bool RandomFailure() {
    State& s = g_state;
    if (s.randomN == 0) return false;
    s.randomState = s.randomState * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped.
    // With n = 1 each draw fails.
    return (s.randomState >> 8) % s.randomN == 0;
}

// With k = 3 two calls pass, leaving 1, and the third brings it to 0 and fails; at 0 it is off, so
// it fails just once.
bool CountdownFails(int& k) {
    if (k <= 0) return false;
    return --k == 0;
}

Block* AsBlock(HGLOBAL h) {
    Block* b = static_cast<Block*>(h);
    if (b == nullptr || b->magic != kMagic) return nullptr;
    return b;
}

}  // namespace

extern "C" {

void GmReset(void) {
    State& s = g_state;
    s.failAllocAt = 0;
    s.failLockAt = 0;
    s.randomN = 0;
    // Old entries stay in the array until overwritten; only the count tells which are current.
    s.eventCount = 0;
}

void GmFailAllocAt(int k) { g_state.failAllocAt = k; }
void GmFailLockAt(int k) { g_state.failLockAt = k; }

void GmFailRandomly(uint32_t seed, uint32_t n) {
    g_state.randomState = seed;
    g_state.randomN = n;
}

int GmBlocksHeld(void) { return g_state.blocksHeld; }
int GmLocksHeld(void) { return g_state.locksHeld; }
int GmEventCount(void) { return g_state.eventCount; }
const GmEvent* GmEvents(void) { return g_state.events; }

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    // When the countdown fails the call, no random number is drawn, so the seeded sequence doesn't
    // advance.
    if (CountdownFails(g_state.failAllocAt) || RandomFailure()) {
        Record(GM_ALLOC, nullptr, dwBytes, uFlags, 0);
        return nullptr;
    }
    unsigned char* data = nullptr;
    if (dwBytes > 0) {
        data = static_cast<unsigned char*>((uFlags & GMEM_ZEROINIT) ? std::calloc(dwBytes, 1)
                                                                    : std::malloc(dwBytes));
        if (data == nullptr) {
            Record(GM_ALLOC, nullptr, dwBytes, uFlags, 0);
            return nullptr;
        }
    }
    Block* b = new (std::nothrow) Block{kMagic, 0, data};
    if (b == nullptr) {
        std::free(data);
        Record(GM_ALLOC, nullptr, dwBytes, uFlags, 0);
        return nullptr;
    }
    ++g_state.blocksHeld;
    Record(GM_ALLOC, b, dwBytes, uFlags, 1);
    return b;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    Block* b = AsBlock(hMem);
    // A movable block of zero bytes has no memory behind it and cannot be locked.
    if (b == nullptr || b->data == nullptr || CountdownFails(g_state.failLockAt) ||
        RandomFailure()) {
        Record(GM_LOCK, hMem, 0, 0, 0);
        return nullptr;
    }
    ++b->locks;
    ++g_state.locksHeld;
    Record(GM_LOCK, hMem, 0, 0, 1, b->data);
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    Block* b = AsBlock(hMem);
    if (b == nullptr || b->locks == 0) {
        Record(GM_UNLOCK, hMem, 0, 0, 0);
        return 0;
    }
    --b->locks;
    --g_state.locksHeld;
    Record(GM_UNLOCK, hMem, 0, 0, 1);
    // After two locks the first unlock returns 1 and the second 0. A refused unlock returns 0 too;
    // only the event's ok tells them apart.
    return b->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    Block* b = AsBlock(hMem);
    if (b == nullptr) {
        Record(GM_FREE, hMem, 0, 0, 0);
        return hMem;
    }
    // Record before the block goes, so the trace never holds a freed pointer's use.
    Record(GM_FREE, hMem, 0, 0, 1);
    // A block may be freed while locked; its remaining locks leave the total with it.
    g_state.locksHeld -= b->locks;
    --g_state.blocksHeld;
    b->magic = 0;
    std::free(b->data);
    delete b;
    return nullptr;
}

}  // extern "C"
