// Regions far down a tall frame, where the region offset nTop * pitch no
// longer fits 32 bits: the plug-in must still address the right bytes on a
// 64-bit build. Only the pages the region touches exist; the rest of each
// frame is reserved address space that faults on any access.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "plugin/effect_api.h"
#include "tests/support/reference_model.h"

namespace {

// A frame of which only [regionStart, regionEnd) and the rest of the pages
// around it are accessible; byte regionEnd is the first byte of an
// inaccessible page.
class SparseFrame {
  public:
    SparseFrame(size_t regionStart, size_t regionEnd) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t tail = (regionEnd + page - 1) / page * page;
        reserved_ = tail + page;
        void* p =
            mmap(nullptr, reserved_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(p);
        frame_ = base_ + (tail - regionEnd);
        const size_t first = (tail - regionEnd + regionStart) / page * page;
        open_ = base_ + first;
        openBytes_ = tail - first;
        if (mprotect(open_, openBytes_, PROT_READ | PROT_WRITE) != 0) open_ = nullptr;
    }
    ~SparseFrame() {
        if (base_ != nullptr) munmap(base_, reserved_);
    }
    SparseFrame(const SparseFrame&) = delete;
    SparseFrame& operator=(const SparseFrame&) = delete;

    bool ok() const { return open_ != nullptr; }
    uint8_t* frame() { return frame_; }
    uint8_t* open() { return open_; }
    size_t openBytes() const { return openBytes_; }
    void SetReadOnly() { mprotect(open_, openBytes_, PROT_READ); }

  private:
    uint8_t* base_ = nullptr;
    size_t reserved_ = 0;
    uint8_t* frame_ = nullptr;
    uint8_t* open_ = nullptr;
    size_t openBytes_ = 0;
};

struct FarCase {
    int32_t nLeft, nTop, nWidth, nHeight;
    uint32_t dwFlags;
    uint32_t progressBits;
};

TEST(LargeOffsets, RegionFarDownATallFrame) {
    const int32_t biWidth = EFF_MAX_WIDTH;  // pitch 65532
    const size_t pitch = 65532;
    // Offsets past 2^31 and past 2^32; and regions whose first row ends
    // below 2^31 - 1 and whose last row past it, which a 32-bit build
    // refuses (tests/support/frame_cases.cpp) and a 64-bit build renders.
    const FarCase cases[] = {{21000, 40000, 800, 5, EFF_DIR_GROW, 0x3F000000u},
                             {21000, 70000, 800, 5, EFF_DIR_SHRINK, 0x3E99999Au},
                             {21000, 70000, 800, 5, EFF_DIR_GROW, 0x00000000u},
                             {0, 32768, EFF_MAX_WIDTH, 3, EFF_DIR_GROW, 0x3F000000u},
                             {21843, 32769, 1, 2, EFF_DIR_SHRINK, 0x3F000000u}};
    for (const FarCase& c : cases) {
        SCOPED_TRACE(c.nTop);
        const int32_t nLeft = c.nLeft, nWidth = c.nWidth, nHeight = c.nHeight;
        const size_t regionStart = static_cast<size_t>(c.nTop) * pitch + nLeft * 3u;
        const size_t regionEnd = regionStart + (nHeight - 1) * pitch + nWidth * 3u;
        SparseFrame a(regionStart, regionEnd), b(regionStart, regionEnd);
        SparseFrame out(regionStart, regionEnd);
        if (!a.ok() || !b.ok() || !out.ok()) GTEST_SKIP() << "cannot reserve the address space";

        std::mt19937 rng(static_cast<uint32_t>(c.nTop));
        for (SparseFrame* f : {&a, &b, &out}) {
            for (size_t i = 0; i < f->openBytes(); ++i)
                f->open()[i] = static_cast<uint8_t>(rng() >> 24);
        }
        a.SetReadOnly();
        b.SetReadOnly();
        const std::vector<uint8_t> before(out.open(), out.open() + out.openBytes());

        BITMAPINFOHEADER header;
        std::memset(&header, 0, sizeof header);
        header.biWidth = biWidth;
        EffFrame f;
        std::memset(&f, 0, sizeof f);
        f.lpOutBits = out.frame();
        f.lpFormat = &header;
        f.lpBitsA = a.frame();
        f.lpBitsB = b.frame();
        f.dwFlags = c.dwFlags;
        std::memcpy(&f.fProgress, &c.progressBits, 4);
        f.nLeft = nLeft;
        f.nTop = c.nTop;
        f.nWidth = nWidth;
        f.nHeight = nHeight;
        int context = 0;
        ASSERT_EQ(krDLLApplyEffect(&context, &f, nullptr), 1);

        // The same region at the top of a small frame, through the model.
        const size_t smallBytes = nHeight * pitch;
        std::vector<uint8_t> smallA(smallBytes), smallB(smallBytes), smallOut(smallBytes);
        for (size_t r = 0; r < static_cast<size_t>(nHeight); ++r) {
            const size_t from = regionStart + r * pitch;
            const size_t to = r * pitch + nLeft * 3u;
            std::memcpy(&smallA[to], a.frame() + from, nWidth * 3u);
            std::memcpy(&smallB[to], b.frame() + from, nWidth * 3u);
        }
        const RefRequest q{biWidth, nLeft, 0, nWidth, nHeight, f.fProgress, c.dwFlags, 0, 0};
        ASSERT_EQ(RefRender(q, smallA.data(), smallB.data(), smallOut.data()), 1);

        std::vector<uint8_t> want = before;
        const size_t openAt = static_cast<size_t>(out.open() - out.frame());
        for (size_t r = 0; r < static_cast<size_t>(nHeight); ++r) {
            std::memcpy(&want[regionStart + r * pitch - openAt], &smallOut[r * pitch + nLeft * 3u],
                        nWidth * 3u);
        }
        size_t bad = 0;
        while (bad < want.size() && want[bad] == out.open()[bad]) ++bad;
        EXPECT_EQ(bad, want.size()) << "first wrong byte " << bad + openAt << " of the frame";
    }
}

}  // namespace
