// A region of rows in memory: how far it reaches, whether two share a byte,
// and how its rows are cut into slices and copied on several threads.
#ifndef QUORVANDINE_RENDER_REGION_H
#define QUORVANDINE_RENDER_REGION_H

#include <cstddef>
#include <cstdint>

namespace qv {

// The most slices a frame is cut into (the pool's own limit).
constexpr int32_t kMaxSlices = 64;

// How the rows of a frame are written: with streaming stores (asked for
// outputs too large for the caches, RegionStreams; used only where the CPU
// has them), and on how many threads, the calling thread among them (1 to
// kMaxSlices; more are taken as kMaxSlices). The bytes are the same either
// way.
struct ComposeOptions {
    bool stream = false;
    int32_t threads = 1;
};

// Bytes from a region's first byte to just after its last pixel: `rows`
// rows of rowBytes, pitch apart (0 for an empty region).
inline uint64_t RegionSpan(uint64_t rowBytes, int32_t rows, uint64_t pitch) {
    if (rowBytes == 0 || rows <= 0) return 0;
    return static_cast<uint64_t>(rows - 1) * pitch + rowBytes;
}

// Whether [a, a + aBytes) and [b, b + bBytes) share a byte.
inline bool SpansOverlap(const void* a, uint64_t aBytes, const void* b, uint64_t bBytes) {
    const uint64_t x = reinterpret_cast<uintptr_t>(a);
    const uint64_t y = reinterpret_cast<uintptr_t>(b);
    return aBytes != 0 && bBytes != 0 && x < y + bBytes && y < x + aBytes;
}

// Whether an output spanning spanBytes asks for streaming stores: only
// outputs too large to stay in the caches. Whether the CPU has them is left
// to the copies and compositions, which test it where they pick a kernel.
bool RegionStreams(uint64_t spanBytes);

// How many slices `threads` threads cut `rows` rows into: a few per thread
// (a thread held up by the machine's other work then holds the frame up by
// a smaller slice), at most kMaxSlices and one per row.
int32_t SliceCount(int32_t threads, int32_t rows);

// Slice k of n of `rows` rows is [EvenEdge(rows, k, n), EvenEdge(rows, k + 1, n)).
inline int32_t EvenEdge(int32_t rows, int32_t k, int32_t n) {
    return static_cast<int32_t>(static_cast<int64_t>(rows) * k / n);
}

// Copies `rows` rows of rowBytes, pitch apart; a region copied onto itself
// is left alone, and an empty one addresses nothing (its pointers may be
// null). Otherwise the two must not overlap.
void CopyRegion(uint8_t* dst, const uint8_t* src, size_t rowBytes, int32_t rows, size_t pitch,
                const ComposeOptions& options);

}  // namespace qv

#endif  // QUORVANDINE_RENDER_REGION_H
