/*
 * Turns the transition's MLT properties into one frame's Settings, with ring, progress and slice
 * count brought into range. Animated values are taken at the frame's position, the others as they
 * stand. The caller holds the service lock during the read, then sets bt709 and may flip reverse.
 */
#include "mlt/settings.h"

#include <algorithm>
#include <cstring>

#include "render/decoration.h"
#include "render/easing.h"
#include "render/region.h"

namespace qvmlt {

namespace {

bool Is(const char* value, const char* name) {
    return value != nullptr && std::strcmp(value, name) == 0;
}

// Any other name (or none) draws the hard border.
uint32_t StyleBits(const char* style) {
    // The lookup leaves bits alone when no name matches, so this start value is the fallback.
    uint32_t bits = qv::kRingStyleHard;
    qv::RingStyleFromName(style, &bits);
    return bits;
}

float Progress(mlt_properties properties, int position, int length) {
    const char* keyed = mlt_properties_get(properties, "progress");
    // The text only tells whether the property is set; the number comes from the animation reader,
    // and anything above 1 becomes 1.
    if (keyed != nullptr && keyed[0] != '\0') {
        const double p = mlt_properties_anim_get_double(properties, "progress", position, length);
        // Not-a-number compares false: the outgoing clip.
        return p > 0.0 ? static_cast<float>(p < 1.0 ? p : 1.0) : 0.0f;
    }
    qv::Easing easing = qv::Easing::kLinear;
    qv::EasingFromName(mlt_properties_get(properties, "easing"), &easing);
    return qv::ProgressAt(position, length, easing);
}

}  // namespace

Settings ReadSettings(mlt_properties properties, int position, int length) {
    Settings s;
    s.progress = Progress(properties, position, length);
    s.reverse = mlt_properties_get_int(properties, "reverse") != 0;
    s.autoReverse = mlt_properties_get_int(properties, "auto_reverse") != 0;
    // A missing or unknown direction grows.
    s.direction = Is(mlt_properties_get(properties, "direction"), "shrink") ? qv::Direction::kShrink
                                                                            : qv::Direction::kGrow;
    const int ring = mlt_properties_anim_get_int(properties, "border", position, length);
    s.decoration.ring = std::clamp(ring, 0, qv::kMaxRing);
    s.decoration.styleBits = StyleBits(mlt_properties_get(properties, "style"));
    mlt_color colour = {0xFF, 0xFF, 0xFF, 0xFF};
    // White stands when no colour is set. The alpha read here is not passed on.
    if (mlt_properties_get(properties, "color") != nullptr) {
        colour = mlt_properties_anim_get_color(properties, "color", position, length);
    }
    s.decoration.red = colour.r;
    s.decoration.green = colour.g;
    s.decoration.blue = colour.b;
    s.decoration.bt709 = true;
    const int threads = mlt_properties_get_int(properties, "threads");
    // Zero or less becomes 0, which makes ComposePicture choose the count from the picture's size.
    s.slices = threads > 0 ? std::clamp<int>(threads, 1, qv::kMaxSlices) : 0;
    return s;
}

}  // namespace qvmlt
