// The plain reference of ScaleRect, the portable row kernels and the
// builders of the plans the SIMD kernels work from.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/scale_rect.h"
#include "render/scale_rect_kernels.h"

namespace qv {

int32_t ScaleRectPlain(int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth,
                       uint32_t srcHeight, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                       uint16_t pitch) {
    if (dstWidth == 0 || dstHeight == 0) return 0;
    const uint32_t colStep = (srcWidth * 256u) / static_cast<uint32_t>(dstWidth);
    const uint32_t rowStep = (srcHeight * 256u) / static_cast<uint32_t>(dstHeight);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    uint32_t rowAcc = 0;
    for (int32_t r = 0; r < dstHeight; ++r) {
        const uint16_t srcRow = static_cast<uint16_t>(rowAcc >> 8);
        const uint8_t* from = src + static_cast<size_t>(srcRow) * pitch;
        uint8_t* to = dst + static_cast<size_t>(r) * pitch;
        uint32_t colAcc = 0;
        for (int32_t c = 0; c < dstWidth; ++c) {
            const uint16_t srcCol = static_cast<uint16_t>(colAcc >> 8);
            const uint8_t* s = from + static_cast<size_t>(srcCol) * bpp;
            uint8_t* d = to + static_cast<size_t>(c) * bpp;
            for (size_t b = 0; b < bpp; ++b) d[b] = s[b];
            colAcc += colStep;
        }
        rowAcc += rowStep;
    }
    return 1;
}

int32_t ColumnsUpTo(uint32_t step, uint64_t maxIndex, int32_t dstWidth) {
    if (step == 0) return dstWidth;
    const uint64_t limit = ((maxIndex + 1) * 256u + step - 1) / step;
    return limit < static_cast<uint64_t>(dstWidth) ? static_cast<int32_t>(limit) : dstWidth;
}

void ScalePlanColumns(size_t bpp, uint32_t srcWidth, uint32_t step, int32_t dstWidth,
                      ScaleColumnPlan* plan) {
    plan->bpp = bpp;
    plan->srcRowBytes = static_cast<size_t>(srcWidth) * bpp;
    plan->dstRowBytes = static_cast<size_t>(dstWidth) * bpp;
    plan->dstWidth = dstWidth;
    plan->blockAdvance = static_cast<size_t>(step) * bpp;
    uint32_t acc = 0;
    for (int j = 0; j < kScaleBlock; ++j) {
        plan->offset[j] = static_cast<size_t>(acc >> 8) * bpp;
        plan->offset32[j] = static_cast<uint32_t>(plan->offset[j]);
        acc += step;
    }
    // A 4-byte copy of a 3-byte pixel reads one byte past the pixel and
    // writes one byte that the next pixel overwrites: only where both stay
    // inside the source row's pixels and the destination row.
    plan->wideCopies = 0;
    if (bpp == 3 && srcWidth >= 2) {
        const int32_t readable = ColumnsUpTo(step, srcWidth - 2u, dstWidth);
        plan->wideCopies = readable < dstWidth - 1 ? readable : dstWidth - 1;
    }
}

namespace {

template <size_t N>
inline void CopyPixel(uint8_t* d, const uint8_t* s) {
    std::memcpy(d, s, N);
}

// Columns [cFirst, cEnd) of one row, N bytes written per pixel from the
// pixel's offset (N = bpp, or 4 for a 3-byte pixel copied wide).
template <size_t N>
void CopyColumns(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst, int32_t cFirst,
                 int32_t cEnd) {
    int32_t c = cFirst;
    while (c < cEnd) {
        const int32_t block = c / kScaleBlock;
        int32_t j = c % kScaleBlock;
        const uint8_t* s = src + static_cast<size_t>(block) * plan->blockAdvance;
        uint8_t* d = dst + static_cast<size_t>(block) * kScaleBlock * plan->bpp;
        const int32_t jEnd = cEnd - c < kScaleBlock - j ? j + (cEnd - c) : kScaleBlock;
        for (; j < jEnd; ++j) {
            CopyPixel<N>(d + static_cast<size_t>(j) * plan->bpp, s + plan->offset[j]);
        }
        c = block * kScaleBlock + jEnd;
    }
}

void CopyColumnsAnySize(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                        int32_t cFirst, int32_t cEnd) {
    const size_t bpp = plan->bpp;
    for (int32_t c = cFirst; c < cEnd; ++c) {
        const size_t block = static_cast<size_t>(c / kScaleBlock);
        const uint8_t* s = src + block * plan->blockAdvance + plan->offset[c % kScaleBlock];
        uint8_t* d = dst + static_cast<size_t>(c) * bpp;
        for (size_t b = 0; b < bpp; ++b) d[b] = s[b];
    }
}

}  // namespace

void ScaleRowPortable(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                      int32_t cFirst) {
    const int32_t width = plan->dstWidth;
    switch (plan->bpp) {
        case 1:
            CopyColumns<1>(plan, src, dst, cFirst, width);
            break;
        case 2:
            CopyColumns<2>(plan, src, dst, cFirst, width);
            break;
        case 3:
            if (cFirst < plan->wideCopies) {
                CopyColumns<4>(plan, src, dst, cFirst, plan->wideCopies);
                cFirst = plan->wideCopies;
            }
            CopyColumns<3>(plan, src, dst, cFirst, width);
            break;
        case 4:
            CopyColumns<4>(plan, src, dst, cFirst, width);
            break;
        default:
            CopyColumnsAnySize(plan, src, dst, cFirst, width);
            break;
    }
}

int32_t ScaleGatherGroups(const ScaleColumnPlan* plan) {
    // Column c is gathered with a 4-byte read when c < wideCopies (which
    // also keeps the store of pixel c inside the row); group g covers
    // columns 8g..8g+7 and stores 32 bytes from byte 24g.
    if (plan->bpp != 3 || plan->dstRowBytes < 32) return 0;
    const int32_t byReads = plan->wideCopies / 8;
    const int32_t byStore = static_cast<int32_t>((plan->dstRowBytes - 32) / 24 + 1);
    return byReads < byStore ? byReads : byStore;
}

void ScaleRowHead(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst, int32_t cEnd) {
    CopyColumns<3>(plan, src, dst, 0, cEnd < plan->dstWidth ? cEnd : plan->dstWidth);
}

bool ScalePlanWindows(const ScaleColumnPlan* plan, uint32_t phase, ScaleWindowPlan* windows) {
    if (plan->bpp != 3 || plan->srcRowBytes < 32 || plan->dstRowBytes < 16 + phase) return false;
    // from[b]: the source byte of destination byte phase + b of the block
    // (b < 768, so the column lies in this block or at the start of the
    // next), worked out once, column by column.
    constexpr int kBlockBytes = 16 * kScaleChunks;
    uint32_t from[kBlockBytes] = {};
    {
        int b = 0;
        size_t col = phase / 3;
        size_t byte = phase % 3;
        while (b < kBlockBytes) {
            const size_t base =
                (col >= kScaleBlock ? plan->blockAdvance : 0) + plan->offset[col % kScaleBlock];
            for (; byte < 3 && b < kBlockBytes; ++byte)
                from[b++] = static_cast<uint32_t>(base + byte);
            byte = 0;
            ++col;
        }
    }
    size_t lo[kScaleChunks];
    size_t hi[kScaleChunks];
    for (int q = 0; q < kScaleChunks; ++q) {
        lo[q] = SIZE_MAX;
        hi[q] = 0;
        for (int b = 16 * q; b < 16 * q + 16; ++b) {
            const size_t f = from[b];
            if (f < lo[q]) lo[q] = f;
            if (f > hi[q]) hi[q] = f;
        }
        if (hi[q] - lo[q] >= 32) return false;
    }
    // Where every odd chunk lies inside the 32 bytes from 16 bytes past its
    // even neighbour's window, that is where its window starts: the pair's
    // two windows are then one 48-byte stretch.
    int overlap = 1;
    for (int q = 1; q < kScaleChunks; q += 2) {
        if (lo[q] < lo[q - 1] + 16 || hi[q] >= lo[q - 1] + 48) overlap = 0;
    }
    windows->overlap = overlap;
    windows->phase = phase;
    windows->stream = 0;
    for (int q = 0; q < kScaleChunks; ++q) {
        const size_t start = overlap && q % 2 == 1 ? lo[q - 1] + 16 : lo[q];
        windows->window[q] = static_cast<uint32_t>(start);
        for (int i = 0; i < 16; ++i) {
            const size_t at = from[16 * q + i] - start;
            windows->maskLo[q][i] = at < 16 ? static_cast<uint8_t>(at) : 0x80u;
            windows->maskHi[q][i] = at < 16 ? 0x80u : static_cast<uint8_t>(at - 16);
        }
    }
    // Window starts grow with the chunk: count chunks until one would read
    // past the source row's pixels or store past the destination row (whole
    // blocks at once while the block's furthest window still fits).
    const size_t dstChunks = (plan->dstRowBytes - phase) / 16;
    size_t furthest = 0;
    for (int q = 0; q < kScaleChunks; ++q) {
        if (windows->window[q] > furthest) furthest = windows->window[q];
    }
    size_t n = 0;
    while (n + kScaleChunks <= dstChunks &&
           (n / kScaleChunks) * plan->blockAdvance + furthest + 32 <= plan->srcRowBytes) {
        n += kScaleChunks;
    }
    while (n < dstChunks) {
        const size_t start =
            (n / kScaleChunks) * plan->blockAdvance + windows->window[n % kScaleChunks];
        if (start + 32 > plan->srcRowBytes) break;
        ++n;
    }
    windows->chunks = static_cast<int32_t>(n);
    return n > 0;
}

namespace {

const uint8_t kZero = 0x80;  // pshufb control byte that yields 0

// Groups g >= 0 of `size` pixels whose last 16-byte load (at column
// size * g + lead) and whose store of `store` bytes stay inside the rows.
int32_t GroupsInside(const ScaleColumnPlan* plan, uint32_t step, int32_t size, int32_t lead,
                     size_t store) {
    if (plan->srcRowBytes < 16 || plan->dstRowBytes < store) return 0;
    // A load at column c is inside when index(c) <= maxIndex.
    const uint64_t maxIndex = (plan->srcRowBytes - 16) / 3;
    const int64_t columns = ColumnsUpTo(step, maxIndex, plan->dstWidth);
    const int64_t loadGroups = columns - 1 - lead < 0 ? 0 : (columns - 1 - lead) / size + 1;
    const int64_t storeGroups =
        static_cast<int64_t>((plan->dstRowBytes - store) / (3 * static_cast<size_t>(size)) + 1);
    return static_cast<int32_t>(loadGroups < storeGroups ? loadGroups : storeGroups);
}

}  // namespace

bool ScalePlanShuffle(const ScaleColumnPlan* plan, uint32_t step, ScaleShufflePlan* shuffle) {
    // Offsets relative to a group's first pixel repeat in every block, and
    // blocks hold whole groups, so 64 groups describe the row.
    size_t spanOne = 0;
    size_t spanPair = 0;
    for (int k = 0; k < kScaleGroups; ++k) {
        const size_t* off = plan->offset + static_cast<size_t>(kScaleGroup) * k;
        const size_t one = off[3] + 3 - off[0];
        const size_t pairA = off[1] + 3 - off[0];
        const size_t pairB = off[3] + 3 - off[2];
        if (one > spanOne) spanOne = one;
        if (pairA > spanPair) spanPair = pairA;
        if (pairB > spanPair) spanPair = pairB;
    }
    if (spanOne <= 16) {
        shuffle->pairLoads = 0;
    } else if (spanPair <= 16) {
        shuffle->pairLoads = 1;
    } else {
        return false;
    }
    for (int k = 0; k < kScaleGroups; ++k) {
        const size_t* off = plan->offset + static_cast<size_t>(kScaleGroup) * k;
        uint8_t* m0 = shuffle->mask[0][k];
        uint8_t* m1 = shuffle->mask[1][k];
        std::memset(m0, kZero, 16);
        std::memset(m1, kZero, 16);
        for (int i = 0; i < kScaleGroup; ++i) {
            const bool second = shuffle->pairLoads && i >= 2;
            const size_t from = second ? off[i] - off[2] : off[i] - off[0];
            uint8_t* m = second ? m1 : m0;
            for (int b = 0; b < 3; ++b) m[3 * i + b] = static_cast<uint8_t>(from + b);
        }
    }
    // The last load of a group starts at its pixel 2 (pair loads) or 0; an
    // 8-pixel group is two 4-pixel groups side by side.
    const int32_t lead = shuffle->pairLoads ? 2 : 0;
    shuffle->groups = GroupsInside(plan, step, 4, lead, 16);
    shuffle->groups8 = GroupsInside(plan, step, 8, 4 + lead, 32);
    return true;
}

bool ScalePlanRgba(const ScaleColumnPlan* plan, ScaleRgbaPlan* rgba) {
    if (plan->bpp != 4 || plan->dstRowBytes < 32) return false;
    // One group wider than a 64-byte window makes this a gather plan.
    bool permute = true;
    for (size_t k = 0; k < kScaleGroups8; ++k) {
        if (plan->offset[8 * k + 7] - plan->offset[8 * k] >= 64) permute = false;
    }
    rgba->permute = permute ? 1 : 0;
    for (size_t k = 0; k < kScaleGroups8; ++k) {
        const size_t first = plan->offset[8 * k];
        rgba->window[k] = static_cast<uint32_t>(first);
        for (size_t j = 0; j < 8; ++j) {
            const size_t at = plan->offset[8 * k + j];
            if (permute) {
                // vpermd reads bits 0..2; bit 31 picks the window's upper half.
                const uint32_t pixel = static_cast<uint32_t>((at - first) / 4);
                rgba->index[k][j] = (pixel & 7u) | (pixel >= 8 ? 0x80000000u : 0u);
            } else {
                rgba->index[k][j] = static_cast<uint32_t>(at);
            }
        }
    }
    // Every store inside the destination row. A gather reads exactly the
    // pixels of the columns it makes; a window start grows with the group,
    // so count groups until one would read past the source row's pixels.
    const size_t groups = plan->dstRowBytes / 32;
    size_t n = permute ? 0 : groups;
    while (n < groups) {
        const size_t start =
            (n / kScaleGroups8) * plan->blockAdvance + rgba->window[n % kScaleGroups8];
        if (start + 64 > plan->srcRowBytes) break;
        ++n;
    }
    rgba->groups = static_cast<int32_t>(n);
    return n > 0;
}

}  // namespace qv
