// What both benchmark programs share: the cases (frame sizes, progress sweep,
// directions), the frames, and the baselines that need nothing but the C++
// library: memcpy of the region and the plain literal loops.
#ifndef QUORVANDINE_BENCH_BENCH_FRAMES_H
#define QUORVANDINE_BENCH_BENCH_FRAMES_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/effect_api.h"
#include "render/scale_rect.h"
#include "tests/support/reference_model.h"

namespace qvbench {

struct FrameSize {
    int32_t width;
    int32_t height;
};

const FrameSize kFrameSizes[] = {{720, 480}, {1920, 1080}, {3840, 2160}};
const float kProgressSweep[] = {0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.999f};
const uint32_t kDirections[] = {EFF_DIR_GROW, EFF_DIR_SHRINK};

inline std::string SizeName(FrameSize s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

inline const char* DirName(uint32_t dir) { return dir == EFF_DIR_GROW ? "grow" : "shrink"; }

inline std::string ProgressName(float p) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(p));
    return text;
}

// "frame/1920x1080/grow/0.500"
inline std::string CaseName(const char* what, FrameSize s, uint32_t dir, float p) {
    return std::string(what) + "/" + SizeName(s) + "/" + DirName(dir) + "/" + ProgressName(p);
}

// Whole frames of one size: clips A and B with distinct patterns, and the
// output. The region is the whole frame.
struct Frames {
    FrameSize size;
    size_t pitch;
    std::vector<uint8_t> a, b, out;
    BITMAPINFOHEADER header;
};

inline Frames* FramesFor(FrameSize s) {
    static std::vector<std::unique_ptr<Frames>> cache;
    for (auto& f : cache) {
        if (f->size.width == s.width && f->size.height == s.height) return f.get();
    }
    std::unique_ptr<Frames> f(new Frames());
    f->size = s;
    f->pitch = static_cast<size_t>(RefPitch(s.width));
    const size_t bytes = f->pitch * static_cast<size_t>(s.height);
    f->a.resize(bytes);
    f->b.resize(bytes);
    f->out.assign(bytes, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        f->a[i] = static_cast<uint8_t>(x >> 24);
        f->b[i] = static_cast<uint8_t>(x >> 16);
    }
    std::memset(&f->header, 0, sizeof f->header);
    f->header.biWidth = s.width;
    cache.push_back(std::move(f));
    return cache.back().get();
}

inline EffFrame Request(Frames* f, uint32_t dir, float p) {
    EffFrame r;
    std::memset(&r, 0, sizeof r);
    r.lpOutBits = f->out.data();
    r.lpFormat = &f->header;
    r.lpBitsA = f->a.data();
    r.lpBitsB = f->b.data();
    r.dwFlags = dir;
    r.fProgress = p;
    r.nWidth = f->size.width;
    r.nHeight = f->size.height;
    return r;
}

inline RefBox BoxFor(Frames* f, uint32_t dir, float p) {
    RefRequest q;
    std::memset(&q, 0, sizeof q);
    q.biWidth = f->size.width;
    q.nWidth = f->size.width;
    q.nHeight = f->size.height;
    q.fProgress = p;
    q.dwFlags = dir;
    return RefComputeBox(q);
}

// The bandwidth limit: one memcpy per region row.
inline void CopyRegionRows(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                           size_t pitch) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(dst + static_cast<size_t>(r) * pitch, src + static_cast<size_t>(r) * pitch,
                    rowBytes);
    }
}

// The region's rows cut into `slices` even slices, slice k copied from
// clip B to the output: the threaded memcpy baseline (PoolRunSlices).
struct SliceCopy {
    Frames* f;
    int32_t slices;
};

inline void CopySliceRows(void* job, int32_t k) {
    const SliceCopy* c = static_cast<const SliceCopy*>(job);
    const int32_t h = c->f->size.height;
    const int32_t r0 = static_cast<int32_t>(static_cast<int64_t>(h) * k / c->slices);
    const int32_t r1 = static_cast<int32_t>(static_cast<int64_t>(h) * (k + 1) / c->slices);
    const size_t at = static_cast<size_t>(r0) * c->f->pitch;
    CopyRegionRows(c->f->out.data() + at, c->f->b.data() + at, c->f->size.width, r1 - r0,
                   c->f->pitch);
}

// The outer clip around the box, one memcpy per row segment.
inline void CopyBands(uint8_t* dst, const uint8_t* outer, int32_t width, int32_t height,
                      size_t pitch, RefBox box) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t strip = static_cast<size_t>(box.left) * 3;
    const size_t right = static_cast<size_t>(box.right) * 3;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* d = dst + static_cast<size_t>(r) * pitch;
        const uint8_t* s = outer + static_cast<size_t>(r) * pitch;
        if (r < box.top || r >= box.bottom) {
            std::memcpy(d, s, rowBytes);
        } else if (strip != 0) {
            std::memcpy(d, s, strip);
            std::memcpy(d + right, s + right, strip);
        }
    }
}

// Inner and outer clip of a request, and the box's first output byte.
struct BoxJob {
    const uint8_t* inner;
    const uint8_t* outer;
    uint8_t* boxStart;
    int32_t boxWidth;
    int32_t boxHeight;
    RefBox box;
};

inline BoxJob JobFor(Frames* f, uint32_t dir, float p) {
    BoxJob j;
    j.box = BoxFor(f, dir, p);
    const bool grow = dir == EFF_DIR_GROW;
    j.inner = grow ? f->b.data() : f->a.data();
    j.outer = grow ? f->a.data() : f->b.data();
    j.boxStart = f->out.data() + static_cast<size_t>(j.box.top) * f->pitch +
                 static_cast<size_t>(j.box.left) * 3;
    j.boxWidth = j.box.right - j.box.left;
    j.boxHeight = j.box.bottom - j.box.top;
    return j;
}

// The literal loops: bands, then ScaleRectPlain into the box.
inline void RenderPlain(Frames* f, const BoxJob& j) {
    CopyBands(f->out.data(), j.outer, f->size.width, f->size.height, f->pitch, j.box);
    if (j.boxWidth > 0 && j.boxHeight > 0) {
        qv::ScaleRectPlain(3, j.inner, static_cast<uint32_t>(f->size.width),
                           static_cast<uint32_t>(f->size.height), j.boxStart, j.boxWidth,
                           j.boxHeight, static_cast<uint16_t>(f->pitch));
    }
}

// ScaleRect alone: a source picture scaled into a destination rectangle of
// another frame, both laid out with the source frame's pitch.
struct ScaleCase {
    const char* name;
    FrameSize src;
    FrameSize dst;
};

const ScaleCase kScaleCases[] = {
    {"shrink2x/1920x1080", {1920, 1080}, {960, 540}},
    {"identity/1920x1080", {1920, 1080}, {1920, 1080}},
    {"720to719/720x480", {720, 480}, {719, 479}},
};

}  // namespace qvbench

#endif  // QUORVANDINE_BENCH_BENCH_FRAMES_H
