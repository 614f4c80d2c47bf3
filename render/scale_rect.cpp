// ScaleRect: the public entries, the one choice of kernel per call and the
// row loop. The kernels and the plans they work from are in
// scale_rect_common.cpp and the SIMD files.
#include "render/scale_rect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/cpu.h"
#include "render/region.h"
#include "render/row_copy.h"
#include "render/scale_rect_kernels.h"

namespace qv {

namespace {

// The kernels ScaleRect chooses from, once per call (ScaleSetup::kernel).
// Destination row r takes source row ScaleSourceRow(setup, r);
// ScaleEmitRows writes up to maxRows destination rows at once, each from a
// source row of its own.
enum ScaleKernel {
    kKernelCopy,  // column step 256: every row a copy of its source row (ScaleRows)
    kKernelWindowAvx2,
    kKernelWindowSsse3,
    kKernelShuffleAvx2,
    kKernelShuffleSsse3,
    kKernelGatherAvx2,
    kKernelRgbaAvx2,  // 4-byte pixels
    kKernelPortable,
    kKernelPlain  // outside the fast paths: the plain loops
};

// For a call the fast paths may take (source within the limits, width and
// height positive), with the kernels the CPU flags `cpu` and the variants
// (ScaleVariant bits) allow. With a nonzero
// `stream`, rows that are plain copies are written with non-temporal
// stores, and so are the AVX2 window kernel's where `rowsAligned` says that
// every destination row starts alike within 32 bytes (its chunks then start
// `phase` bytes into every row); setup->stream tells whether any are.
void ScalePrepare(uint32_t cpu, uint32_t variants, int32_t bytesPerPixel, uint32_t srcWidth,
                  uint32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int stream,
                  int rowsAligned, uint32_t phase, ScaleSetup* setup) {
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const uint32_t colStep = (srcWidth * 256u) / static_cast<uint32_t>(dstWidth);
    setup->colStep = colStep;
    setup->rowStep = (srcHeight * 256u) / static_cast<uint32_t>(dstHeight);
    setup->rowBytes = static_cast<size_t>(dstWidth) * bpp;
    setup->gatherGroups = 0;
    setup->maxRows = 1;
    setup->stream = 0;
    setup->rowStartPrefetch = 0;
    setup->cpu = cpu;
    const bool haveSsse3 = (cpu & kCpuSsse3) != 0;
    const bool haveAvx2 = haveSsse3 && (cpu & kCpuAvx2) != 0;
    if (colStep == 256u) {
        setup->kernel = kKernelCopy;
        setup->stream = stream != 0 && StreamHaveStores(cpu);
        return;
    }
    ScaleColumnPlan* plan = &setup->plan;
    ScalePlanColumns(bpp, srcWidth, colStep, dstWidth, plan);
    // The start of each source row, at most its pixels, prefetched a pass
    // ahead.
    const size_t kRowStartPrefetch = 512;
    setup->rowStartPrefetch =
        plan->srcRowBytes < kRowStartPrefetch ? plan->srcRowBytes : kRowStartPrefetch;
    setup->kernel = kKernelPortable;
    if (bpp == 4 && haveAvx2 && ScalePlanRgba(plan, &setup->rgba)) {
        setup->kernel = kKernelRgbaAvx2;
        setup->maxRows = kScaleRows;
        return;
    }
    const bool windows = bpp == 3 && haveSsse3 && (variants & kScaleWindows) != 0;
    if (windows && stream && rowsAligned && haveAvx2 &&
        ScalePlanWindows(plan, phase, &setup->windows) && setup->windows.chunks >= 2) {
        setup->kernel = kKernelWindowAvx2;
        setup->windows.stream = 1;
        setup->stream = 1;
    } else if (windows && ScalePlanWindows(plan, 0, &setup->windows)) {
        setup->kernel =
            haveAvx2 && setup->windows.chunks >= 2 ? kKernelWindowAvx2 : kKernelWindowSsse3;
    } else if (bpp == 3 && dstWidth >= 2 * kScaleGroup && haveSsse3) {
        if (ScalePlanShuffle(plan, colStep, &setup->shuffle)) {
            if (setup->shuffle.groups8 > 0 && haveAvx2) {
                setup->kernel = kKernelShuffleAvx2;
            } else if (setup->shuffle.groups > 0) {
                setup->kernel = kKernelShuffleSsse3;
            }
        } else if (haveAvx2) {
            setup->gatherGroups = ScaleGatherGroups(plan);
            if (setup->gatherGroups > 0) setup->kernel = kKernelGatherAvx2;
        }
    }
    if (setup->kernel == kKernelWindowAvx2 || setup->kernel == kKernelShuffleAvx2) {
        setup->maxRows = kScaleRows;
    }
}

// The source row of destination row r: bits 8..23 of r * row step (the
// product stays below 2^24 within the source limits).
inline uint32_t ScaleSourceRow(const ScaleSetup* setup, int32_t r) {
    return ((static_cast<uint32_t>(r) * setup->rowStep) >> 8) & 0xFFFFu;
}

// How many destination rows from row r on (r's source row differing from
// row r - 1's) have source rows of their own: 1 to min(maxRows, rowsLeft).
int32_t ScaleRowRun(const ScaleSetup* setup, int32_t r, int32_t rowsLeft, int32_t maxRows) {
    int32_t n = 1;
    uint32_t last = ScaleSourceRow(setup, r);
    while (n < maxRows && n < rowsLeft) {
        const uint32_t next = ScaleSourceRow(setup, r + n);
        if (next == last) break;
        last = next;
        ++n;
    }
    return n;
}

// rowCount (1 to maxRows) destination rows, row k from source row src[k].
void ScaleEmitRows(const ScaleSetup* setup, int32_t rowCount, const uint8_t* const* src,
                   uint8_t* const* dst) {
    const ScaleColumnPlan* plan = &setup->plan;
    switch (setup->kernel) {
#if QV_HAS_AVX2
        case kKernelWindowAvx2:
            ScaleRowsWindowsAvx2(plan, &setup->windows, rowCount, src, dst);
            return;
        case kKernelShuffleAvx2:
            ScaleRowsAvx2(plan, &setup->shuffle, rowCount, src, dst);
            return;
        case kKernelRgbaAvx2:
            ScaleRowsRgbaAvx2(plan, &setup->rgba, rowCount, src, dst);
            return;
#endif
        default:
            break;
    }
    for (int32_t k = 0; k < rowCount; ++k) {
        switch (setup->kernel) {
#if QV_HAS_SSSE3
            case kKernelWindowSsse3:
                ScaleRowWindowsSsse3(plan, &setup->windows, src[k], dst[k]);
                break;
            case kKernelShuffleSsse3:
                ScaleRowSsse3(plan, &setup->shuffle, src[k], dst[k]);
                break;
#endif
#if QV_HAS_AVX2
            case kKernelGatherAvx2:
                ScaleRowGatherAvx2(plan, setup->gatherGroups, src[k], dst[k]);
                break;
#endif
            default:
                ScaleRowPortable(plan, src[k], dst[k], 0);
                break;
        }
    }
}

// Whether the fast paths may take a call.
bool ScaleFastPathFits(int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth,
                       uint32_t srcHeight, const uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                       size_t pitch) {
    // The fast paths rely on the source limits (no index wraps), on rows that
    // do not overlap, and on reading nothing the call itself writes.
    if (bytesPerPixel < 1 || dstWidth <= 0 || dstHeight <= 0 || srcWidth == 0 || srcHeight == 0 ||
        srcWidth > kScaleMaxSourceSize || srcHeight > kScaleMaxSourceSize) {
        return false;
    }
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const uint64_t dstRowBytes = static_cast<uint64_t>(dstWidth) * bpp;
    const uint64_t srcSpan =
        RegionSpan(static_cast<uint64_t>(srcWidth) * bpp, static_cast<int32_t>(srcHeight), pitch);
    const uint64_t dstSpan = RegionSpan(dstRowBytes, dstHeight, pitch);
    return !(dstHeight > 1 && dstRowBytes > pitch) && !SpansOverlap(src, srcSpan, dst, dstSpan);
}

// The plain loops over destination rows [rowBegin, rowEnd).
void ScaleRowsPlain(const ScaleSetup* setup, int32_t rowBegin, int32_t rowEnd) {
    const size_t bpp = static_cast<size_t>(setup->bytesPerPixel);
    for (int32_t r = rowBegin; r < rowEnd; ++r) {
        const uint32_t rowAcc = static_cast<uint32_t>(r) * setup->rowStep;
        const uint16_t srcRow = static_cast<uint16_t>(rowAcc >> 8);
        const uint8_t* from = setup->src + static_cast<size_t>(srcRow) * setup->pitch;
        uint8_t* to = setup->dst + static_cast<size_t>(r) * setup->pitch;
        uint32_t colAcc = 0;
        for (int32_t c = 0; c < setup->dstWidth; ++c) {
            const uint16_t srcCol = static_cast<uint16_t>(colAcc >> 8);
            const uint8_t* px = from + static_cast<size_t>(srcCol) * bpp;
            uint8_t* d = to + static_cast<size_t>(c) * bpp;
            for (size_t b = 0; b < bpp; ++b) d[b] = px[b];
            colAcc += setup->colStep;
        }
    }
}

// Destination rows [rowBegin, dstHeight) of a prepared call. A row whose
// source row is the previous row's is copied from that row only within the
// range, so that ranges can be written at once by different threads.
void ScaleRows(const ScaleSetup* setup, const uint8_t* src, uint8_t* dst, int32_t rowBegin,
               int32_t dstHeight, size_t pitch) {
    const uint32_t cpu = setup->cpu;
    if (setup->kernel == kKernelPlain) {
        ScaleRowsPlain(setup, rowBegin, dstHeight);
        return;
    }
    if (setup->kernel == kKernelCopy) {
        // Column step 256: every row a copy, kept to a tight loop, since
        // these rows are as cheap as the loop around them.
        uint32_t acc = static_cast<uint32_t>(rowBegin) * setup->rowStep;
        uint32_t prev = 0x10000u;  // no source row yet
        for (int32_t r = rowBegin; r < dstHeight; ++r) {
            const uint32_t srcRow = (acc >> 8) & 0xFFFFu;
            uint8_t* to = dst + static_cast<size_t>(r) * pitch;
            // A repeated row comes from the row above, unless that went
            // out of the cache with streaming stores.
            const uint8_t* from = srcRow == prev && !setup->stream
                                      ? to - pitch
                                      : src + static_cast<size_t>(srcRow) * pitch;
            if (setup->stream) {
                StreamCopy(to, from, setup->rowBytes, cpu);
            } else {
                CopyRow(to, from, setup->rowBytes, cpu);
            }
            prev = srcRow;
            acc += setup->rowStep;
        }
        return;
    }
    for (int32_t r = rowBegin; r < dstHeight;) {
        uint8_t* to = dst + static_cast<size_t>(r) * pitch;
        if (r > rowBegin && ScaleSourceRow(setup, r) == ScaleSourceRow(setup, r - 1) &&
            !setup->stream) {
            // Same source row as the row above: the same bytes. (A streamed
            // row above is no longer in the cache; its source row still is.)
            CopyRow(to, to - pitch, setup->rowBytes, cpu);
            ++r;
            continue;
        }
        const int32_t n = ScaleRowRun(setup, r, dstHeight - r, setup->maxRows);
        const uint8_t* srcs[kScaleRows];
        uint8_t* dsts[kScaleRows];
        for (int32_t k = 0; k < n; ++k) {
            srcs[k] = src + static_cast<size_t>(ScaleSourceRow(setup, r + k)) * pitch;
            dsts[k] = to + static_cast<size_t>(k) * pitch;
        }
        // The kernels prefetch within a row; the start of the next pass's
        // rows would otherwise come in only when they are read.
        for (int32_t k = 0; k < setup->maxRows && r + n + k < dstHeight; ++k) {
            const uint8_t* next =
                src + static_cast<size_t>(ScaleSourceRow(setup, r + n + k)) * pitch;
            for (size_t at = 0; at < setup->rowStartPrefetch; at += 64) {
                __builtin_prefetch(next + at);
            }
        }
        ScaleEmitRows(setup, n, srcs, dsts);
        r += n;
    }
}

}  // namespace

int32_t ScaleRectWith(uint32_t variants, int32_t bytesPerPixel, const uint8_t* src,
                      uint32_t srcWidth, uint32_t srcHeight, uint8_t* dst, int32_t dstWidth,
                      int32_t dstHeight, uint16_t pitch) {
    if (dstWidth == 0 || dstHeight == 0) return 0;
    if (dstWidth < 0 || dstHeight < 0) return 1;
    // Anything the fast paths do not cover takes the plain loops, which
    // define the result.
    if (!ScaleFastPathFits(bytesPerPixel, src, srcWidth, srcHeight, dst, dstWidth, dstHeight,
                           pitch)) {
        return ScaleRectPlain(bytesPerPixel, src, srcWidth, srcHeight, dst, dstWidth, dstHeight,
                              pitch);
    }
    alignas(kScaleWindowAlign) ScaleSetup setup;
    ScalePrepare(CpuFlags(), variants, bytesPerPixel, srcWidth, srcHeight, dstWidth, dstHeight, 0,
                 0, 0, &setup);
    ScaleRows(&setup, src, dst, 0, dstHeight, pitch);
    return 1;
}

void ScaleRectPrepare(int stream, int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth,
                      uint32_t srcHeight, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                      uint16_t pitch, ScaleSetup* setup) {
    setup->src = src;
    setup->dst = dst;
    setup->pitch = pitch;
    setup->bytesPerPixel = bytesPerPixel;
    setup->dstWidth = dstWidth;
    setup->rows = dstWidth > 0 && dstHeight > 0 ? dstHeight : 0;
    setup->kernel = kKernelPlain;
    setup->maxRows = 1;
    setup->stream = 0;
    setup->cpu = CpuFlags();
    if (setup->rows == 0) return;
    if (!ScaleFastPathFits(bytesPerPixel, src, srcWidth, srcHeight, dst, dstWidth, dstHeight,
                           pitch)) {
        setup->colStep = (srcWidth * 256u) / static_cast<uint32_t>(dstWidth);
        setup->rowStep = (srcHeight * 256u) / static_cast<uint32_t>(dstHeight);
        return;
    }
    // Rows a multiple of 32 bytes apart all start alike within 32 bytes:
    // one phase puts every row's chunk pairs on aligned addresses. Where the
    // rows are a multiple of a cache line apart, the phase puts every two
    // pairs on one whole line: the kernel streams up to four rows at once,
    // and a pair straddling two lines would keep two lines of each row half
    // written, more than the write-combining buffers hold, so partial lines
    // would go out to memory (about 2.5 times slower at 3840x2160 with the
    // box's left edge 16 bytes past a line).
    const int rowsAligned = pitch % 32 == 0;
    const uintptr_t line = pitch % 64 == 0 ? 64u : 32u;
    const uint32_t phase = static_cast<uint32_t>(
        (line - (reinterpret_cast<uintptr_t>(dst) & (line - 1))) & (line - 1));
    ScalePrepare(setup->cpu, kScaleAllVariants, bytesPerPixel, srcWidth, srcHeight, dstWidth,
                 dstHeight, stream, rowsAligned, phase, setup);
}

void ScaleRectRows(const ScaleSetup* setup, int32_t rowBegin, int32_t rowEnd) {
    if (rowEnd > setup->rows) rowEnd = setup->rows;
    if (rowBegin < 0) rowBegin = 0;
    if (rowBegin >= rowEnd) return;
    ScaleRows(setup, setup->src, setup->dst, rowBegin, rowEnd, setup->pitch);
}

int32_t ScaleRectSliceEdge(const ScaleSetup* setup, int32_t row) {
    if (row <= 0) return 0;
    // The plain loops read what they write when source and destination
    // share bytes: their rows stay in one range, in order.
    if (row >= setup->rows || setup->kernel == kKernelPlain) return setup->rows;
    if (setup->rowStep >= 256u) {
        // Every row has a source row of its own: passes of maxRows rows
        // from row 0.
        const int32_t m = setup->maxRows;
        const int32_t edge = (row + m - 1) / m * m;
        return edge < setup->rows ? edge : setup->rows;
    }
    // Enlarging: an edge on a row whose source row is new, so that no range
    // starts with a copy of a row another range writes.
    while (row < setup->rows && ScaleSourceRow(setup, row) == ScaleSourceRow(setup, row - 1)) {
        ++row;
    }
    return row;
}

int32_t ScaleRect(int32_t bytesPerPixel, const uint8_t* src, uint32_t srcWidth, uint32_t srcHeight,
                  uint8_t* dst, int32_t dstWidth, int32_t dstHeight, uint16_t pitch) {
    return ScaleRectWith(kScaleAllVariants, bytesPerPixel, src, srcWidth, srcHeight, dst, dstWidth,
                         dstHeight, pitch);
}

}  // namespace qv
