#include "render/scale_rect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/row_copy.h"
#include "render/scale_rect_kernels.h"

extern "C" int32_t ScaleRectPlain(int32_t nBytesPerPixel, const uint8_t* lpSrc,
                                  uint32_t dwSrcWidth, uint32_t dwSrcHeight, uint8_t* lpDst,
                                  int32_t nDstWidth, int32_t nDstHeight, uint16_t pitch) {
    if (nDstWidth == 0 || nDstHeight == 0) return 0;
    const uint32_t colStep = (dwSrcWidth * 256u) / static_cast<uint32_t>(nDstWidth);
    const uint32_t rowStep = (dwSrcHeight * 256u) / static_cast<uint32_t>(nDstHeight);
    const size_t bpp = static_cast<size_t>(nBytesPerPixel);
    uint32_t rowAcc = 0;
    for (int32_t r = 0; r < nDstHeight; ++r) {
        const uint16_t srcRow = static_cast<uint16_t>(rowAcc >> 8);
        const uint8_t* src = lpSrc + static_cast<size_t>(srcRow) * pitch;
        uint8_t* dst = lpDst + static_cast<size_t>(r) * pitch;
        uint32_t colAcc = 0;
        for (int32_t c = 0; c < nDstWidth; ++c) {
            const uint16_t srcCol = static_cast<uint16_t>(colAcc >> 8);
            const uint8_t* s = src + static_cast<size_t>(srcCol) * bpp;
            uint8_t* d = dst + static_cast<size_t>(c) * bpp;
            for (size_t b = 0; b < bpp; ++b) d[b] = s[b];
            colAcc += colStep;
        }
        rowAcc += rowStep;
    }
    return 1;
}

namespace {

// Number of columns c >= 0 with index(c) <= maxIndex, that is with
// c * step < (maxIndex + 1) * 256, capped at nDstWidth.
int32_t ColumnsUpTo(uint32_t step, uint64_t maxIndex, int32_t nDstWidth) {
    if (step == 0) return nDstWidth;
    const uint64_t limit = ((maxIndex + 1) * 256u + step - 1) / step;
    return limit < static_cast<uint64_t>(nDstWidth) ? static_cast<int32_t>(limit) : nDstWidth;
}

void PlanColumns(size_t bpp, uint32_t dwSrcWidth, uint32_t step, int32_t nDstWidth,
                 ScaleColumnPlan* plan) {
    plan->bpp = bpp;
    plan->srcRowBytes = static_cast<size_t>(dwSrcWidth) * bpp;
    plan->dstRowBytes = static_cast<size_t>(nDstWidth) * bpp;
    plan->nDstWidth = nDstWidth;
    plan->blockAdvance = static_cast<size_t>(step) * bpp;
    uint32_t acc = 0;
    for (int j = 0; j < QV_SCALE_BLOCK; ++j) {
        plan->offset[j] = static_cast<size_t>(acc >> 8) * bpp;
        plan->offset32[j] = static_cast<uint32_t>(plan->offset[j]);
        acc += step;
    }
    // A 4-byte copy of a 3-byte pixel reads one byte past the pixel and
    // writes one byte that the next pixel overwrites: only where both stay
    // inside the source row's pixels and the destination row.
    plan->nWideCopies = 0;
    if (bpp == 3 && dwSrcWidth >= 2) {
        const int32_t readable = ColumnsUpTo(step, dwSrcWidth - 2u, nDstWidth);
        plan->nWideCopies = readable < nDstWidth - 1 ? readable : nDstWidth - 1;
    }
}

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
        const int32_t block = c / QV_SCALE_BLOCK;
        int32_t j = c % QV_SCALE_BLOCK;
        const uint8_t* s = src + static_cast<size_t>(block) * plan->blockAdvance;
        uint8_t* d = dst + static_cast<size_t>(block) * QV_SCALE_BLOCK * plan->bpp;
        const int32_t jEnd = cEnd - c < QV_SCALE_BLOCK - j ? j + (cEnd - c) : QV_SCALE_BLOCK;
        for (; j < jEnd; ++j) {
            CopyPixel<N>(d + static_cast<size_t>(j) * plan->bpp, s + plan->offset[j]);
        }
        c = block * QV_SCALE_BLOCK + jEnd;
    }
}

void CopyColumnsAnySize(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                        int32_t cFirst, int32_t cEnd) {
    const size_t bpp = plan->bpp;
    for (int32_t c = cFirst; c < cEnd; ++c) {
        const size_t block = static_cast<size_t>(c / QV_SCALE_BLOCK);
        const uint8_t* s = src + block * plan->blockAdvance + plan->offset[c % QV_SCALE_BLOCK];
        uint8_t* d = dst + static_cast<size_t>(c) * bpp;
        for (size_t b = 0; b < bpp; ++b) d[b] = s[b];
    }
}

// Source and destination share no byte.
bool Disjoint(const uint8_t* lpSrc, uint64_t srcSpan, const uint8_t* lpDst, uint64_t dstSpan) {
    const uint64_t s = reinterpret_cast<uintptr_t>(lpSrc);
    const uint64_t d = reinterpret_cast<uintptr_t>(lpDst);
    return s + srcSpan <= d || d + dstSpan <= s;
}

}  // namespace

extern "C" void ScaleRowPortable(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                                 int32_t cFirst) {
    const int32_t width = plan->nDstWidth;
    switch (plan->bpp) {
        case 1: CopyColumns<1>(plan, src, dst, cFirst, width); break;
        case 2: CopyColumns<2>(plan, src, dst, cFirst, width); break;
        case 3:
            if (cFirst < plan->nWideCopies) {
                CopyColumns<4>(plan, src, dst, cFirst, plan->nWideCopies);
                cFirst = plan->nWideCopies;
            }
            CopyColumns<3>(plan, src, dst, cFirst, width);
            break;
        case 4: CopyColumns<4>(plan, src, dst, cFirst, width); break;
        default: CopyColumnsAnySize(plan, src, dst, cFirst, width); break;
    }
}

extern "C" int32_t ScaleGatherGroups(const ScaleColumnPlan* plan) {
    // Column c is gathered with a 4-byte read when c < nWideCopies (which
    // also keeps the store of pixel c inside the row); group g covers
    // columns 8g..8g+7 and stores 32 bytes from byte 24g.
    if (plan->bpp != 3 || plan->dstRowBytes < 32) return 0;
    const int32_t byReads = plan->nWideCopies / 8;
    const int32_t byStore = static_cast<int32_t>((plan->dstRowBytes - 32) / 24 + 1);
    return byReads < byStore ? byReads : byStore;
}

extern "C" void ScaleRowHead(const ScaleColumnPlan* plan, const uint8_t* src, uint8_t* dst,
                             int32_t cEnd) {
    CopyColumns<3>(plan, src, dst, 0, cEnd < plan->nDstWidth ? cEnd : plan->nDstWidth);
}

extern "C" int ScalePlanWindows(const ScaleColumnPlan* plan, uint32_t phase,
                                ScaleWindowPlan* windows) {
    if (plan->bpp != 3 || plan->srcRowBytes < 32 || plan->dstRowBytes < 16 + phase) return 0;
    // The source byte of destination byte phase + b of the block (b < 768,
    // so the column lies in this block or at the start of the next).
    auto from = [plan, phase](int b) {
        const size_t at = static_cast<size_t>(b) + phase;
        const size_t col = at / 3;
        return (col >= QV_SCALE_BLOCK ? plan->blockAdvance : 0) +
               plan->offset[col % QV_SCALE_BLOCK] + at % 3;
    };
    size_t lo[QV_SCALE_CHUNKS];
    size_t hi[QV_SCALE_CHUNKS];
    for (int q = 0; q < QV_SCALE_CHUNKS; ++q) {
        lo[q] = SIZE_MAX;
        hi[q] = 0;
        for (int b = 16 * q; b < 16 * q + 16; ++b) {
            const size_t f = from(b);
            if (f < lo[q]) lo[q] = f;
            if (f > hi[q]) hi[q] = f;
        }
        if (hi[q] - lo[q] >= 32) return 0;
    }
    // Where every odd chunk lies inside the 32 bytes from 16 bytes past its
    // even neighbour's window, that is where its window starts: the pair's
    // two windows are then one 48-byte stretch.
    int overlap = 1;
    for (int q = 1; q < QV_SCALE_CHUNKS; q += 2) {
        if (lo[q] < lo[q - 1] + 16 || hi[q] >= lo[q - 1] + 48) overlap = 0;
    }
    windows->overlap = overlap;
    windows->phase = phase;
    windows->stream = 0;
    for (int q = 0; q < QV_SCALE_CHUNKS; ++q) {
        const size_t start = overlap && q % 2 == 1 ? lo[q - 1] + 16 : lo[q];
        windows->window[q] = static_cast<uint32_t>(start);
        for (int i = 0; i < 16; ++i) {
            const size_t at = from(16 * q + i) - start;
            windows->maskLo[q][i] = at < 16 ? static_cast<uint8_t>(at) : 0x80u;
            windows->maskHi[q][i] = at < 16 ? 0x80u : static_cast<uint8_t>(at - 16);
        }
    }
    // Window starts grow with the chunk: count chunks until one would read
    // past the source row's pixels or store past the destination row.
    const size_t dstChunks = (plan->dstRowBytes - phase) / 16;
    size_t n = 0;
    while (n < dstChunks) {
        const size_t start = (n / QV_SCALE_CHUNKS) * plan->blockAdvance +
                             windows->window[n % QV_SCALE_CHUNKS];
        if (start + 32 > plan->srcRowBytes) break;
        ++n;
    }
    windows->nChunks = static_cast<int32_t>(n);
    return n > 0;
}

namespace {

// Everything ScaleRect decides once per call: the column plan and the
// kernel for the rows. Destination row r takes source row
// ScaleSourceRow(setup, r); ScaleEmitRows writes up to maxRows destination
// rows at once, each from a source row of its own.
enum ScaleKernel {
    QV_EMIT_COPY,          // column step 256: the row itself
    QV_EMIT_COPY_AVX2,     // the same with CopyRow (AVX2 where misaligned)
    QV_EMIT_WINDOW_AVX2,
    QV_EMIT_WINDOW_SSSE3,
    QV_EMIT_SHUFFLE_AVX2,
    QV_EMIT_SHUFFLE_SSSE3,
    QV_EMIT_GATHER_AVX2,
    QV_EMIT_RGBA_AVX2,     // 4-byte pixels
    QV_EMIT_PORTABLE
};
struct ScaleSetup {
    ScaleWindowPlan windows;  // first, so that a setup declared QV_SCALE_WINDOW_ALIGN-aligned
                              // keeps the masks aligned
    ScaleShufflePlan shuffle;
    ScaleRgbaPlan rgba;
    ScaleColumnPlan plan;
    uint32_t rowStep;
    size_t rowBytes;          // destination row bytes
    int32_t kernel;           // a ScaleKernel
    int32_t gatherGroups;
    int32_t maxRows;          // 1, or QV_SCALE_ROWS for the multi-row kernels
    int32_t stream;           // rows written with non-temporal stores
    size_t rowStartPrefetch;  // leading bytes of a source row prefetched a pass ahead
};

// For a call the fast paths may take (source within the limits, width and
// height positive). dwKernels as for ScaleRectUsing. With a nonzero
// `stream`, rows that are plain copies are written with non-temporal
// stores, and so are the AVX2 window kernel's where `rowsAligned` says that
// every destination row starts alike within 32 bytes (its chunks then start
// `phase` bytes into every row); setup->stream tells whether any are.
void ScalePrepare(uint32_t dwKernels, int32_t nBytesPerPixel, uint32_t dwSrcWidth,
                  uint32_t dwSrcHeight, int32_t nDstWidth, int32_t nDstHeight, int stream,
                  int rowsAligned, uint32_t phase, ScaleSetup* setup) {
    const size_t bpp = static_cast<size_t>(nBytesPerPixel);
    const uint32_t colStep = (dwSrcWidth * 256u) / static_cast<uint32_t>(nDstWidth);
    setup->rowStep = (dwSrcHeight * 256u) / static_cast<uint32_t>(nDstHeight);
    setup->rowBytes = static_cast<size_t>(nDstWidth) * bpp;
    setup->gatherGroups = 0;
    setup->maxRows = 1;
    setup->stream = 0;
    setup->rowStartPrefetch = 0;
    const bool haveSsse3 = (dwKernels & QV_KERNEL_SSSE3) != 0 && ScaleHaveSsse3();
    const bool haveAvx2 = haveSsse3 && (dwKernels & QV_KERNEL_AVX2) != 0 && ScaleHaveAvx2();
    if (colStep == 256u) {
        setup->kernel = haveAvx2 ? QV_EMIT_COPY_AVX2 : QV_EMIT_COPY;
        setup->stream = stream != 0 && StreamHaveStores();
        return;
    }
    ScaleColumnPlan* plan = &setup->plan;
    PlanColumns(bpp, dwSrcWidth, colStep, nDstWidth, plan);
    // The start of each source row, at most its pixels, prefetched a pass
    // ahead.
    const size_t kRowStartPrefetch = 512;
    setup->rowStartPrefetch =
        plan->srcRowBytes < kRowStartPrefetch ? plan->srcRowBytes : kRowStartPrefetch;
    setup->kernel = QV_EMIT_PORTABLE;
    if (bpp == 4 && haveAvx2 && ScalePlanRgba(plan, &setup->rgba)) {
        setup->kernel = QV_EMIT_RGBA_AVX2;
        setup->maxRows = QV_SCALE_ROWS;
        return;
    }
    const bool windows = bpp == 3 && haveSsse3 && (dwKernels & QV_KERNEL_WINDOW) != 0;
    if (windows && stream && rowsAligned && haveAvx2 &&
        ScalePlanWindows(plan, phase, &setup->windows) &&
        setup->windows.nChunks >= 2) {
        setup->kernel = QV_EMIT_WINDOW_AVX2;
        setup->windows.stream = 1;
        setup->stream = 1;
    } else if (windows && ScalePlanWindows(plan, 0, &setup->windows)) {
        setup->kernel = haveAvx2 && setup->windows.nChunks >= 2 ? QV_EMIT_WINDOW_AVX2
                                                                : QV_EMIT_WINDOW_SSSE3;
    } else if (bpp == 3 && nDstWidth >= 2 * QV_SCALE_GROUP && haveSsse3) {
        if (ScalePlanShuffle(plan, colStep, &setup->shuffle)) {
            if (setup->shuffle.nGroups8 > 0 && haveAvx2) {
                setup->kernel = QV_EMIT_SHUFFLE_AVX2;
            } else if (setup->shuffle.nGroups > 0) {
                setup->kernel = QV_EMIT_SHUFFLE_SSSE3;
            }
        } else if (haveAvx2) {
            setup->gatherGroups = ScaleGatherGroups(plan);
            if (setup->gatherGroups > 0) setup->kernel = QV_EMIT_GATHER_AVX2;
        }
    }
    if (setup->kernel == QV_EMIT_WINDOW_AVX2 || setup->kernel == QV_EMIT_SHUFFLE_AVX2) {
        setup->maxRows = QV_SCALE_ROWS;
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

// nRows (1 to maxRows) destination rows, row k from source row src[k].
void ScaleEmitRows(const ScaleSetup* setup, int32_t nRows, const uint8_t* const* src,
                   uint8_t* const* dst) {
    const ScaleColumnPlan* plan = &setup->plan;
    switch (setup->kernel) {
        case QV_EMIT_WINDOW_AVX2:
            ScaleRowsWindowsAvx2(plan, &setup->windows, nRows, src, dst);
            return;
        case QV_EMIT_SHUFFLE_AVX2:
            ScaleRowsAvx2(plan, &setup->shuffle, nRows, src, dst);
            return;
        case QV_EMIT_RGBA_AVX2:
            ScaleRowsRgbaAvx2(plan, &setup->rgba, nRows, src, dst);
            return;
        default: break;
    }
    for (int32_t k = 0; k < nRows; ++k) {
        switch (setup->kernel) {
            case QV_EMIT_COPY: std::memcpy(dst[k], src[k], setup->rowBytes); break;
            case QV_EMIT_COPY_AVX2: CopyRow(dst[k], src[k], setup->rowBytes); break;
            case QV_EMIT_WINDOW_SSSE3:
                ScaleRowWindowsSsse3(plan, &setup->windows, src[k], dst[k]);
                break;
            case QV_EMIT_SHUFFLE_SSSE3: ScaleRowSsse3(plan, &setup->shuffle, src[k], dst[k]); break;
            case QV_EMIT_GATHER_AVX2:
                ScaleRowGatherAvx2(plan, setup->gatherGroups, src[k], dst[k]);
                break;
            default: ScaleRowPortable(plan, src[k], dst[k], 0); break;
        }
    }
}

// Whether the fast paths may take a call.
bool ScaleFastPathFits(int32_t nBytesPerPixel, const uint8_t* lpSrc, uint32_t dwSrcWidth,
                       uint32_t dwSrcHeight, const uint8_t* lpDst, int32_t nDstWidth,
                       int32_t nDstHeight, size_t pitch) {
    // The fast paths rely on the source limits (no index wraps), on rows that
    // do not overlap, and on reading nothing the call itself writes.
    if (nBytesPerPixel < 1 || nDstWidth <= 0 || nDstHeight <= 0 || dwSrcWidth == 0 ||
        dwSrcHeight == 0 || dwSrcWidth > 65536u || dwSrcHeight > 65536u) {
        return false;
    }
    const size_t bpp = static_cast<size_t>(nBytesPerPixel);
    const uint64_t dstRowBytes = static_cast<uint64_t>(nDstWidth) * bpp;
    const uint64_t srcSpan =
        static_cast<uint64_t>(dwSrcHeight - 1u) * pitch + static_cast<uint64_t>(dwSrcWidth) * bpp;
    const uint64_t dstSpan = static_cast<uint64_t>(nDstHeight - 1) * pitch + dstRowBytes;
    return !(nDstHeight > 1 && dstRowBytes > pitch) && Disjoint(lpSrc, srcSpan, lpDst, dstSpan);
}

// Every destination row of a prepared call.
void ScaleRows(const ScaleSetup* setup, const uint8_t* lpSrc, uint8_t* lpDst, int32_t nDstHeight,
               size_t pitch) {
    if (setup->kernel == QV_EMIT_COPY || setup->kernel == QV_EMIT_COPY_AVX2) {
        // Column step 256: every row a copy, kept to a tight loop, since
        // these rows are as cheap as the loop around them.
        const bool wide = setup->kernel == QV_EMIT_COPY_AVX2;
        uint32_t acc = 0;
        uint32_t prev = 0x10000u;  // no source row yet
        for (int32_t r = 0; r < nDstHeight; ++r) {
            const uint32_t srcRow = (acc >> 8) & 0xFFFFu;
            uint8_t* dst = lpDst + static_cast<size_t>(r) * pitch;
            // A repeated row comes from the row above, unless that went
            // out of the cache with streaming stores.
            const uint8_t* src = srcRow == prev && !setup->stream
                                     ? dst - pitch
                                     : lpSrc + static_cast<size_t>(srcRow) * pitch;
            if (setup->stream) {
                StreamCopy(dst, src, setup->rowBytes);
            } else if (wide) {
                CopyRow(dst, src, setup->rowBytes);
            } else {
                std::memcpy(dst, src, setup->rowBytes);
            }
            prev = srcRow;
            acc += setup->rowStep;
        }
        return;
    }
    for (int32_t r = 0; r < nDstHeight;) {
        uint8_t* dst = lpDst + static_cast<size_t>(r) * pitch;
        if (r > 0 && ScaleSourceRow(setup, r) == ScaleSourceRow(setup, r - 1) && !setup->stream) {
            // Same source row as the row above: the same bytes. (A streamed
            // row above is no longer in the cache; its source row still is.)
            CopyRow(dst, dst - pitch, setup->rowBytes);
            ++r;
            continue;
        }
        const int32_t n = ScaleRowRun(setup, r, nDstHeight - r, setup->maxRows);
        const uint8_t* srcs[QV_SCALE_ROWS];
        uint8_t* dsts[QV_SCALE_ROWS];
        for (int32_t k = 0; k < n; ++k) {
            srcs[k] = lpSrc + static_cast<size_t>(ScaleSourceRow(setup, r + k)) * pitch;
            dsts[k] = dst + static_cast<size_t>(k) * pitch;
        }
        // The kernels prefetch within a row; the start of the next pass's
        // rows would otherwise come in only when they are read.
        for (int32_t k = 0; k < setup->maxRows && r + n + k < nDstHeight; ++k) {
            const uint8_t* next =
                lpSrc + static_cast<size_t>(ScaleSourceRow(setup, r + n + k)) * pitch;
            for (size_t at = 0; at < setup->rowStartPrefetch; at += 64) {
                __builtin_prefetch(next + at);
            }
        }
        ScaleEmitRows(setup, n, srcs, dsts);
        r += n;
    }
}

}  // namespace

extern "C" int32_t ScaleRectUsing(uint32_t dwKernels, int32_t nBytesPerPixel, const uint8_t* lpSrc,
                                  uint32_t dwSrcWidth, uint32_t dwSrcHeight, uint8_t* lpDst,
                                  int32_t nDstWidth, int32_t nDstHeight, uint16_t pitch) {
    if (nDstWidth == 0 || nDstHeight == 0) return 0;
    if (nDstWidth < 0 || nDstHeight < 0) return 1;
    // Anything the fast paths do not cover takes the plain loops, which
    // define the result.
    if (!ScaleFastPathFits(nBytesPerPixel, lpSrc, dwSrcWidth, dwSrcHeight, lpDst, nDstWidth,
                           nDstHeight, pitch)) {
        return ScaleRectPlain(nBytesPerPixel, lpSrc, dwSrcWidth, dwSrcHeight, lpDst, nDstWidth,
                              nDstHeight, pitch);
    }
    alignas(QV_SCALE_WINDOW_ALIGN) ScaleSetup setup;
    ScalePrepare(dwKernels, nBytesPerPixel, dwSrcWidth, dwSrcHeight, nDstWidth, nDstHeight, 0, 0, 0,
                 &setup);
    ScaleRows(&setup, lpSrc, lpDst, nDstHeight, pitch);
    return 1;
}

extern "C" int32_t ScaleRectStreaming(int32_t nBytesPerPixel, const uint8_t* lpSrc,
                                      uint32_t dwSrcWidth, uint32_t dwSrcHeight, uint8_t* lpDst,
                                      int32_t nDstWidth, int32_t nDstHeight, uint16_t pitch) {
    if (nDstWidth <= 0 || nDstHeight <= 0 ||
        !ScaleFastPathFits(nBytesPerPixel, lpSrc, dwSrcWidth, dwSrcHeight, lpDst, nDstWidth,
                           nDstHeight, pitch)) {
        return ScaleRect(nBytesPerPixel, lpSrc, dwSrcWidth, dwSrcHeight, lpDst, nDstWidth,
                         nDstHeight, pitch);
    }
    // Rows a multiple of 32 bytes apart all start alike within 32 bytes:
    // one phase puts every row's chunk pairs on aligned addresses.
    const int rowsAligned = pitch % 32 == 0;
    const uint32_t phase = (32u - (reinterpret_cast<uintptr_t>(lpDst) & 31u)) & 31u;
    alignas(QV_SCALE_WINDOW_ALIGN) ScaleSetup setup;
    ScalePrepare(QV_KERNEL_SSSE3 | QV_KERNEL_AVX2 | QV_KERNEL_WINDOW, nBytesPerPixel, dwSrcWidth,
                 dwSrcHeight, nDstWidth, nDstHeight, 1, rowsAligned, phase, &setup);
    ScaleRows(&setup, lpSrc, lpDst, nDstHeight, pitch);
    return 1;
}

extern "C" int32_t ScaleRect(int32_t nBytesPerPixel, const uint8_t* lpSrc, uint32_t dwSrcWidth,
                             uint32_t dwSrcHeight, uint8_t* lpDst, int32_t nDstWidth,
                             int32_t nDstHeight, uint16_t pitch) {
    return ScaleRectUsing(QV_KERNEL_SSSE3 | QV_KERNEL_AVX2 | QV_KERNEL_WINDOW, nBytesPerPixel,
                          lpSrc, dwSrcWidth, dwSrcHeight, lpDst, nDstWidth, nDstHeight, pitch);
}
