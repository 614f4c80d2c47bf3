// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mlt/picture.h"

#include <framework/mlt.h>

#include <cstring>

#include "render/box_yuv.h"
#include "render/decoration.h"

namespace qvmlt {

namespace {

// Any layout but RGBA gives 3, so the answer holds only for the two packed RGB layouts.
int32_t BytesPerPixel(Layout layout) { return layout == Layout::kRgba ? 4 : 3; }

// A scratch block from MLT's pool, given back when it goes out of scope.
struct PoolBlock {
    // The pool takes its size as an int. Users check mem for null before they touch it.
    explicit PoolBlock(size_t n)
        : mem(static_cast<uint8_t*>(mlt_pool_alloc(static_cast<int>(n)))) {}
    ~PoolBlock() {
        if (mem != nullptr) mlt_pool_release(mem);
    }
    // A copy would release the same block a second time.
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    uint8_t* mem;
};

// Every slice of one picture, for one run of MLT's slice threads: slice k
// of each plane's composition (planes cut alike, so one job writes the same
// share of every plane), or rows of a 4:2:2 one.
struct SliceJob {
    const qv::ComposePlan* plans[3];
    int32_t planes;
    // Non-null makes this a 4:2:2 job: plans and planes are then not read, and height is read only
    // in that case.
    const qv::Yuv422Plan* yuv422;
    int32_t height;
};

int RunSlice(int /*id*/, int index, int jobs, void* cookie) {
    const SliceJob* job = static_cast<const SliceJob*>(cookie);
    if (job->yuv422 != nullptr) {
        // One job's end edge is the next job's start edge, from the same call, so neighbouring
        // jobs neither overlap nor leave a gap.
        qv::ComposeYuv422Rows(*job->yuv422, qv::EvenEdge(job->height, index, jobs),
                              qv::EvenEdge(job->height, index + 1, jobs));
        return 0;
    }
    for (int32_t p = 0; p < job->planes; ++p) {
        // A plane may be cut into fewer slices than there are jobs; a job past its count has
        // nothing to write there.
        if (index < qv::ComposeSliceCount(job->plans[p])) qv::ComposeSlice(job->plans[p], index);
    }
    return 0;
}

// Starts as many jobs as the plane with the most slices needs, so no plane is left with a slice
// unwritten. MLT returns from the run once the jobs are finished, which lets the job and its plans
// live on the callers' stacks.
int32_t RunPlans(SliceJob* job) {
    int32_t jobs = 0;
    for (int32_t p = 0; p < job->planes; ++p) {
        const int32_t n = qv::ComposeSliceCount(job->plans[p]);
        if (n > jobs) jobs = n;
    }
    mlt_slices_run_normal(jobs, RunSlice, job);
    return 1;
}

int32_t ComposePacked(const Composition& c, qv::BoxRect box) {
    const int32_t bpp = BytesPerPixel(c.layout);
    const size_t pitch = static_cast<size_t>(c.width) * static_cast<size_t>(bpp);
    const qv::BoxFrame frame = {bpp, c.dst, c.outer, c.inner, c.width, c.height, pitch};
    const bool stream = qv::RegionStreams(pitch * static_cast<size_t>(c.height));
    qv::ComposePlan plan;
    if (!qv::PrepareCompose(frame, box, c.slices, stream, &plan)) return 0;
    SliceJob job = {{&plan, nullptr, nullptr}, 1, nullptr, c.height};
    return RunPlans(&job);
}

int32_t ComposeYuv422(const Composition& c, qv::BoxRect box) {
    // Stays in scope to the end of the function, so the tables handed to the plan are released
    // only after the slices have run.
    PoolBlock tables(qv::Yuv422TableEntries(c.width) * sizeof(uint32_t));
    if (tables.mem == nullptr) return 0;
    const qv::Yuv422Frame frame{c.dst,   c.outer,  c.inner,
                                c.width, c.height, static_cast<size_t>(c.width) * 2};
    qv::Yuv422Plan plan;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): MLT's pool hands out bytes
    if (!qv::PrepareYuv422(frame, box, reinterpret_cast<uint32_t*>(tables.mem), &plan)) return 0;
    SliceJob job = {{nullptr, nullptr, nullptr}, 0, &plan, c.height};
    // The job count itself divides the rows here, so c.slices must be positive; ComposePicture has
    // replaced a 0 by now.
    mlt_slices_run_normal(c.slices, RunSlice, &job);
    return 1;
}

// Three 1-byte compositions, Y and the half-size U and V planes, their
// slices run together.
int32_t ComposeYuv420p(const Composition& c, qv::BoxRect box) {
    const size_t luma = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    const int32_t half = c.width / 2;
    // V starts a quarter of luma after U: an 8 x 4 picture has Y at 0, U at 32 and V at 40, 48
    // bytes in all.
    const qv::BoxFrame frames[3] = {
        {1, c.dst, c.outer, c.inner, c.width, c.height, static_cast<size_t>(c.width)},
        {1, c.dst + luma, c.outer + luma, c.inner + luma, half, c.height / 2,
         static_cast<size_t>(half)},
        {1, c.dst + luma * 5 / 4, c.outer + luma * 5 / 4, c.inner + luma * 5 / 4, half,
         c.height / 2, static_cast<size_t>(half)}};
    qv::ComposePlan plans[3];
    SliceJob job = {{&plans[0], &plans[1], &plans[2]}, 3, nullptr, c.height};
    for (int32_t p = 0; p < 3; ++p) {
        const qv::BoxRect planeBox = p == 0 ? box : qv::ChromaBox(box);
        // All three planes are prepared before the slices start, so a refusal for a later plane
        // stops the picture while no slice has run.
        if (!qv::PrepareCompose(frames[p], planeBox, c.slices, false, &plans[p])) return 0;
    }
    return RunPlans(&job);
}

// The decoration over a YUV picture: the weights at luma resolution, each
// chroma sample taking its first pixel's weight.
void DecorateYuv(const Composition& c, const qv::RingRegion& r, const uint8_t* weights) {
    const qv::YuvColour colour =
        qv::YuvFromRgb(c.decoration.red, c.decoration.green, c.decoration.blue, c.decoration.bt709);
    const size_t rw = static_cast<size_t>(r.width);
    // The first chroma column and row whose first pixel lies in the region.
    const int32_t c0 = (r.left + 1) / 2;
    // Counts the even pixel columns in the region. With left 3 and width 6 (pixels 3 to 8), c0 is
    // 2 and cols is 3, for pixels 4, 6 and 8; the weights then start one column in. A region one
    // pixel wide at an odd column gives 0, and no chroma changes.
    const int32_t cols = (r.left + r.width - 2 * c0 + 1) / 2;
    const uint8_t* chromaWeights = weights + static_cast<size_t>(2 * c0 - r.left);
    if (c.layout == Layout::kYuv422) {
        const size_t pitch = static_cast<size_t>(c.width) * 2;
        uint8_t* top = c.dst + static_cast<size_t>(r.top) * pitch;
        qv::BlendPlane(top + 2 * static_cast<size_t>(r.left), pitch, 2, r.width, r.height, weights,
                       rw, 1, 1, colour.y);
        // Two pixels share four bytes, Y0 U Y1 V, so column c0 has its U at 4 * c0 + 1 and its V
        // two bytes later. The weights step by 2 across but by 1 down, as 4:2:2 halves only the
        // width.
        qv::BlendPlane(top + 4 * static_cast<size_t>(c0) + 1, pitch, 4, cols, r.height,
                       chromaWeights, rw, 2, 1, colour.u);
        qv::BlendPlane(top + 4 * static_cast<size_t>(c0) + 3, pitch, 4, cols, r.height,
                       chromaWeights, rw, 2, 1, colour.v);
        return;
    }
    const size_t pitch = static_cast<size_t>(c.width);
    qv::BlendPlane(c.dst + static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left), pitch,
                   1, r.width, r.height, weights, rw, 1, 1, colour.y);
    const int32_t q0 = (r.top + 1) / 2;
    const int32_t rows = (r.top + r.height - 2 * q0 + 1) / 2;
    // When the region's top is odd, its first weight row belongs to no chroma row and is skipped:
    // top 3 gives q0 2, whose first pixel row is 4.
    const uint8_t* w = chromaWeights + static_cast<size_t>(2 * q0 - r.top) * rw;
    const size_t luma = pitch * static_cast<size_t>(c.height);
    const size_t half = pitch / 2;
    const uint8_t values[2] = {colour.u, colour.v};
    for (size_t plane = 0; plane < 2; ++plane) {
        uint8_t* start = c.dst + luma + plane * (luma / 4) + static_cast<size_t>(q0) * half +
                         static_cast<size_t>(c0);
        qv::BlendPlane(start, half, 1, cols, rows, w, rw, 2, 2, values[plane]);
    }
}

int32_t Decorate(const Composition& c, qv::BoxRect box) {
    const Decoration& d = c.decoration;
    const qv::RingRegion region = qv::RingAround(box, d.ring, c.width, c.height);
    const size_t maskBytes = static_cast<size_t>(region.width) * static_cast<size_t>(region.height);
    // One block holds the box mask and, after it, the weights. The extra byte keeps the request
    // above zero.
    PoolBlock masks(2 * maskBytes + 1);
    if (masks.mem == nullptr) return 0;
    if (c.layout == Layout::kRgb || c.layout == Layout::kRgba) {
        const int32_t bpp = BytesPerPixel(c.layout);
        const size_t pitch = static_cast<size_t>(c.width) * static_cast<size_t>(bpp);
        // Full frame rows, not region rows, because DecoratePacked lays the copy out at the
        // frame's pitch.
        PoolBlock composed(static_cast<size_t>(region.height) * pitch + 1);
        if (composed.mem == nullptr) return 0;
        // Byte 0 is red in MLT's RGB layouts: the colour as 0x00RRGGBB.
        const uint32_t colour =
            static_cast<uint32_t>(d.red) << 16 | static_cast<uint32_t>(d.green) << 8 | d.blue;
        // DecoratePacked works out the region again from the same box, ring and size, so it
        // matches the one the scratch was sized for.
        qv::DecoratePacked(c.dst, pitch, bpp, c.width, c.height, box, d.ring, d.styleBits, colour,
                           qv::RingScratch{composed.mem, masks.mem, masks.mem + maskBytes});
        return 1;
    }
    // No copy of the picture is needed here: BlendPlane makes each byte from its own old value and
    // a weight.
    qv::BuildRingWeights(box, region, d.ring, d.styleBits, masks.mem, masks.mem + maskBytes);
    DecorateYuv(c, region, masks.mem + maskBytes);
    return 1;
}

}  // namespace

size_t PictureBytes(Layout layout, int32_t width, int32_t height) {
    // Both sides are widened before multiplying, so the product is not formed in 32-bit int.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (layout) {
        case Layout::kRgb:
            return 3 * pixels;
        case Layout::kRgba:
            return 4 * pixels;
        case Layout::kYuv422:
            return 2 * pixels;
        case Layout::kYuv420p:
            return pixels * 3 / 2;
    }
    return 0;
}

bool CanCompose(Layout layout, int32_t width, int32_t height) {
    // Runs first, so the casts to size_t below never see a negative width.
    if (width <= 0 || height <= 0 || height > qv::kMaxFrameHeight) return false;
    switch (layout) {
        case Layout::kRgb:
        case Layout::kRgba:
            return static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel(layout)) <=
                   qv::kMaxPitch;
        case Layout::kYuv422:
            return width % 2 == 0;
        case Layout::kYuv420p:
            // Both sides are halved for chroma, so both must be even; the row limit is checked on
            // the Y plane, whose rows are the longest.
            return width % 2 == 0 && height % 2 == 0 && static_cast<size_t>(width) <= qv::kMaxPitch;
    }
    return false;
}

namespace {

// Slices for a picture whose count is left to the transition.
int32_t AutoSlices(const Composition& c) {
    const size_t bytes = PictureBytes(c.layout, c.width, c.height);
    // A 1920 x 1080 4:2:2 picture has 4147200 bytes, so 7 whole shares and 1 more make 8 slices,
    // before the limits of threads and kMaxSlices. A small picture still gets 1.
    const size_t wanted = bytes / kSliceBytes + 1;
    const size_t threads = static_cast<size_t>(mlt_slices_count_normal());
    const size_t n = wanted < threads ? wanted : threads;
    return static_cast<int32_t>(n < static_cast<size_t>(qv::kMaxSlices) ? n : qv::kMaxSlices);
}

}  // namespace

int32_t ComposePicture(const Composition& given) {
    if (!CanCompose(given.layout, given.width, given.height)) return 0;
    Composition c = given;
    if (c.slices <= 0) c.slices = AutoSlices(c);
    // The YUV cases replace this box with a snapped one, and the decoration below takes the same
    // box, so the ring follows the edge that was really drawn.
    qv::BoxRect box = c.box;
    int32_t done = 0;
    switch (c.layout) {
        case Layout::kRgb:
        case Layout::kRgba:
            done = ComposePacked(c, box);
            break;
        case Layout::kYuv422:
            box = qv::SnapBoxToChroma(box, c.width, c.height, false);
            done = ComposeYuv422(c, box);
            break;
        case Layout::kYuv420p:
            box = qv::SnapBoxToChroma(box, c.width, c.height, true);
            done = ComposeYuv420p(c, box);
            break;
    }
    // Comes after the composition because it blends over the finished bytes in dst.
    if (done && c.decoration.ring > 0) Decorate(c, box);
    return done;
}

}  // namespace qvmlt
