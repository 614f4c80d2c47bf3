// Frames for decorated-frame tests, shared by the native tests and the
// Windows host: two patterned clips and an output frame full of a sentinel,
// each ending at a guard page, and the request that points at them.
#ifndef QUORVANDINE_TESTS_DECORATED_FIXTURE_H
#define QUORVANDINE_TESTS_DECORATED_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/effect_api.h"
#include "tests/support/frame_request.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/reference_model.h"

constexpr uint8_t kOutSentinel = 0xA5;

class DecoratedFrames {
  public:
    explicit DecoratedFrames(const DecoratedRequest& q)
        : q_(q),
          pitch_(RefPitch(q.biWidth)),
          rows_(static_cast<size_t>(q.nTop) + static_cast<size_t>(q.nHeight)),
          a_(Bytes()),
          b_(Bytes()),
          out_(Bytes()) {
        for (size_t i = 0; i < Bytes(); ++i) {
            a_.data()[i] = static_cast<uint8_t>(i * 7u + 1u);
            b_.data()[i] = static_cast<uint8_t>(i * 13u + 128u + (i / 3u));
            out_.data()[i] = kOutSentinel;
        }
        a_.SetReadOnly(true);
        b_.SetReadOnly(true);
        std::memset(&header_, 0, sizeof header_);
        header_.biSize = sizeof header_;
        header_.biWidth = q.biWidth;
        header_.biHeight = static_cast<int32_t>(rows_);
        header_.biPlanes = 1;
        header_.biBitCount = 24;
        FillRequestFrame(&frame_, q, &header_, out_.data(), a_.data(), b_.data());
    }

    size_t Bytes() const { return rows_ * static_cast<size_t>(pitch_); }
    int32_t Pitch() const { return pitch_; }
    size_t RegionOffset() const {
        return static_cast<size_t>(q_.nTop) * static_cast<size_t>(pitch_) +
               3 * static_cast<size_t>(q_.nLeft);
    }
    const DecoratedRequest& Request() const { return q_; }
    const EffFrame* Frame() const { return &frame_; }
    uint8_t* Out() { return out_.data(); }
    const uint8_t* ClipA() const { return a_.data(); }
    const uint8_t* ClipB() const { return b_.data(); }

    // The undecorated rendering of the request, as the composed frame holds
    // it: the region alone, rows pitch apart, padding zero.
    std::vector<uint8_t> RegionOnlyComposition() const {
        std::vector<uint8_t> region(static_cast<size_t>(pitch_) * static_cast<size_t>(q_.nHeight));
        RefRequest r = Model();
        r.nLeft = 0;
        r.nTop = 0;
        RefRender(r, a_.data() + RegionOffset(), b_.data() + RegionOffset(), region.data());
        return region;
    }

    // The box mask the plug-in should hand over.
    std::vector<uint8_t> ExpectedBoxMask() const {
        std::vector<uint8_t> mask(static_cast<size_t>(q_.nWidth) * static_cast<size_t>(q_.nHeight));
        const RefBox box = RefComputeBox(Model());
        for (int32_t y = box.top; y < box.bottom; ++y) {
            for (int32_t x = box.left; x < box.right; ++x) {
                mask[static_cast<size_t>(y) * static_cast<size_t>(q_.nWidth) +
                     static_cast<size_t>(x)] = 0xFF;
            }
        }
        return mask;
    }

    // Index of the first output byte outside the region that is not the
    // sentinel any more, or -1.
    long FirstTouchedOutsideRegion() const {
        const size_t begin = RegionOffset();
        for (size_t i = 0; i < Bytes(); ++i) {
            const bool inRegion =
                q_.nWidth > 0 && i >= begin &&
                (i - begin) / static_cast<size_t>(pitch_) < static_cast<size_t>(q_.nHeight) &&
                (i - begin) % static_cast<size_t>(pitch_) < 3 * static_cast<size_t>(q_.nWidth);
            if (!inRegion && out_.data()[i] != kOutSentinel) return static_cast<long>(i);
        }
        return -1;
    }

    // True when no output byte has changed.
    bool OutputUntouched() const {
        for (size_t i = 0; i < Bytes(); ++i) {
            if (out_.data()[i] != kOutSentinel) return false;
        }
        return true;
    }

  private:
    // The request as the reference model takes it (all but dwMergeParam).
    const RefRequest& Model() const { return q_; }

    DecoratedRequest q_;
    int32_t pitch_;
    size_t rows_;
    GuardedBuffer a_, b_, out_;
    BITMAPINFOHEADER header_;
    EffFrame frame_;
};

// Index of the first differing byte, or -1 (sizes differing count at the end).
inline long FirstDiff(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return static_cast<long>(i);
    }
    return x.size() == y.size() ? -1 : static_cast<long>(n);
}

#endif  // QUORVANDINE_TESTS_DECORATED_FIXTURE_H
