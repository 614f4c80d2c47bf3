// Our own stand-in for the host's effect library KRM32.dll. It is not the
// host's library and copies none of it: it is a small, deterministic
// decoration that lets Quorvandine.krm be run and looked at without the host.
// The same source builds KRM32.dll (win32, ordinals 12 and 14 from
// hostlib/KRM32.def) and the native object library krm32_standin, which
// natively takes the DLL's place under the .krm's code (the tool's native
// engine, the tests, the benchmarks); both give identical bytes for
// identical inputs (integer arithmetic only). The two routines are a thin
// layer over the renderer core's decoration (render/decoration.h): the
// argument checks and the test hook are theirs, the weights and the merge
// the core's.
//
// The two routines keep the argument lists of hostlib/krm32.h.
//
// krBuildMask (ordinal 12): derives a decoration mask from the box mask.
//   - The box is every pixel whose box-mask byte is 0xFF; any other value is
//     outside the box. Both masks are nWidth * nHeight bytes, rows nWidth
//     apart. Every byte of the derived mask is written: 0 leaves the composed
//     frame untouched, 255 gives the full decoration colour.
//   - Ring width R: dwMaskParam, 0 meaning KRM32_DEFAULT_RING (4), values above
//     KRM32_MAX_RING (254) taken as 254. d is the chessboard distance of a
//     pixel outside the box to the nearest box pixel (a square ring around a
//     rectangle), worked out by a two-pass distance transform in the derived
//     mask's own bytes (O(nWidth * nHeight) whatever R; 255 there means
//     "farther than 254", hence the cap).
//   - dwStyle bit KRM32_STYLE_HARD (0x10): hard border, weight 255 for
//     1 <= d <= R.
//   - dwStyle bit KRM32_STYLE_SOFT (0x20): feathered edge, weight
//     255 * (R + 1 - d) / R for 1 <= d <= R (255 next to the box, 255 / R at
//     the outer edge of the ring).
//   - dwStyle bit KRM32_STYLE_SHADOW (0x40): drop shadow, weight
//     KRM32_SHADOW_WEIGHT (128) on every pixel outside the box whose pixel R
//     columns left and R rows up lies inside the box (the box cast R pixels
//     down and right).
//   - Several bits: the largest weight of those selected. None of the three
//     (decoration chosen by dwMaskParam alone): the hard border.
//   - Other dwStyle bits and lpHostData are ignored. Inside the box the
//     weight is always 0; a box mask without 0xFF bytes gives an all-zero
//     derived mask.
//   - Result: 0, or -1 (nothing written) for a null mask pointer or a
//     negative size. Zero sizes are fine (nothing to do, result 0).
//   - The two masks must not overlap. The work is two raster passes and two
//     sweeps over the mask, whatever the ring width and style.
//   - Test hook: dwMaskParam KRM32_MASK_PARAM_FAIL (0xFFFFFFFF) makes the
//     routine fail with -1 and write nothing, so a host can drive the
//     plug-in's failure path through its inputs alone.
//
// krMergeFrame (ordinal 14): writes the decorated frame into the output.
//   - For each region pixel (c, r) with weight w = lpDerivedMask[r * nWidth + c],
//     each of its three bytes becomes
//         out = composed + (colour - composed) * w / 255
//     in signed integer arithmetic, the division truncating toward zero, so
//     w 0 gives the composed byte and w 255 the colour byte exactly. The
//     colour is dwMergeParam as 0x00BBGGRR; the frame's bytes are blue,
//     green, red (device-independent bitmap order), so byte 0 of a pixel
//     moves toward BB, byte 1 toward GG, byte 2 toward RR. The top byte of
//     dwMergeParam is ignored, and so are dwStyleFlag and dwMaskFlag.
//   - It writes nHeight rows of 3 * nWidth bytes, pitch apart, from
//     lpOutRegion, and nothing else (row padding included); it reads the
//     composed frame with the same layout, which must not overlap the output.
//   - Result: 0, or -1 (nothing written) for a null pointer, a negative size,
//     or pitch < 3 * nWidth. Zero sizes are fine (result 0).
#ifndef QUORVANDINE_HOSTLIB_KRM32_STANDIN_H
#define QUORVANDINE_HOSTLIB_KRM32_STANDIN_H

#include "hostlib/krm32.h"
#include "render/decoration.h"

// The request words' values the routines read, as the core defines them.
inline constexpr uint32_t KRM32_STYLE_HARD = qv::kRingStyleHard;
inline constexpr uint32_t KRM32_STYLE_SOFT = qv::kRingStyleSoft;
inline constexpr uint32_t KRM32_STYLE_SHADOW = qv::kRingStyleShadow;

inline constexpr int32_t KRM32_DEFAULT_RING = qv::kDefaultRing;
inline constexpr int32_t KRM32_MAX_RING = qv::kMaxRing;
inline constexpr int32_t KRM32_SHADOW_WEIGHT = qv::kShadowWeight;

// dwMaskParam that makes krBuildMask fail (test hook).
inline constexpr uint32_t KRM32_MASK_PARAM_FAIL = 0xFFFFFFFFu;

#endif  // QUORVANDINE_HOSTLIB_KRM32_STANDIN_H
