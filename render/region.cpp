#include "render/region.h"

#include "platform/thread_pool.h"
#include "render/cpu.h"
#include "render/row_copy.h"

namespace qv {

static_assert(kMaxSlices == POOL_MAX_SLICES, "the renderer cuts no more slices than the pool runs");

namespace {

// An output region this large (with the two clips beside it) no longer
// fits in the caches: it is then written with streaming stores.
constexpr uint64_t kStreamRegionBytes = uint64_t{8} << 20;

constexpr int32_t kSlicesPerThread = 4;

// A region copy cut into slices of rows, each slice written by one thread.
struct CopyJob {
    uint8_t* dst;
    const uint8_t* src;
    size_t rowBytes;
    int32_t rows;
    size_t pitch;
    bool stream;
    uint32_t cpu;
    int32_t slices;
};

void CopySlice(void* context, int32_t k) {
    const CopyJob* job = static_cast<const CopyJob*>(context);
    const int32_t rowEnd = EvenEdge(job->rows, k + 1, job->slices);
    for (int32_t r = EvenEdge(job->rows, k, job->slices); r < rowEnd; ++r) {
        const size_t at = static_cast<size_t>(r) * job->pitch;
        if (job->stream) {
            StreamCopy(job->dst + at, job->src + at, job->rowBytes, job->cpu);
        } else {
            CopyRow(job->dst + at, job->src + at, job->rowBytes, job->cpu);
        }
    }
    if (job->stream) StreamFence();
}

}  // namespace

bool RegionStreams(uint64_t spanBytes) { return spanBytes >= kStreamRegionBytes; }

int32_t SliceCount(int32_t threads, int32_t rows) {
    if (threads <= 1 || rows <= 1) return 1;
    int64_t n = static_cast<int64_t>(threads) * kSlicesPerThread;
    if (n > kMaxSlices) n = kMaxSlices;
    if (n > rows) n = rows;
    return static_cast<int32_t>(n);
}

void CopyRegion(uint8_t* dst, const uint8_t* src, size_t rowBytes, int32_t rows, size_t pitch,
                const ComposeOptions& options) {
    if (dst == src || rowBytes == 0 || rows <= 0) return;
    CopyJob job;
    job.dst = dst;
    job.src = src;
    job.rowBytes = rowBytes;
    job.rows = rows;
    job.pitch = pitch;
    job.cpu = CpuFlags();
    job.stream = options.stream && StreamHaveStores(job.cpu);
    job.slices = SliceCount(options.threads, rows);
    PoolRunSlices(CopySlice, &job, job.slices, options.threads);
}

}  // namespace qv
