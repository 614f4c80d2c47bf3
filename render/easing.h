// The easing curves of the transition's progress, shared by every host that
// works progress out from a frame's place in the transition (the join tool,
// the MLT transition), so that one clip looks the same in each.
#ifndef QUORVANDINE_RENDER_EASING_H
#define QUORVANDINE_RENDER_EASING_H

#include <cstring>

namespace qv {

enum class Easing { kLinear, kEaseIn, kEaseOut, kEaseInOut };

// The curves' names, in the order of Easing.
constexpr int kEasingCount = 4;
inline constexpr const char* kEasingNames[kEasingCount] = {"linear", "ease-in", "ease-out",
                                                           "ease-in-out"};

// "linear", "ease-in", "ease-out" or "ease-in-out"; false for anything else.
inline bool EasingFromName(const char* name, Easing* easing) {
    for (int i = 0; i < kEasingCount; ++i) {
        if (name != nullptr && std::strcmp(name, kEasingNames[i]) == 0) {
            *easing = static_cast<Easing>(i);
            return true;
        }
    }
    return false;
}

// The curve at t (0 to 1) for hosts whose time runs on its own (a live
// transition's), clamped to 0..1.
inline float Ease(double t, Easing easing) {
    double e = t;
    switch (easing) {
        case Easing::kEaseIn:
            e = t * t;
            break;
        case Easing::kEaseOut:
            e = t * (2.0 - t);
            break;
        case Easing::kEaseInOut:
            e = t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t);
            break;
        case Easing::kLinear:
            break;
    }
    return static_cast<float>(e < 0.0 ? 0.0 : (e > 1.0 ? 1.0 : e));
}

// Frame i of n: progress i / (n - 1) eased; the first frame is exactly 0.0
// and the last exactly 1.0 whatever the easing (so a transition starts on
// one clip and ends on the other).
inline float ProgressAt(int i, int n, Easing easing) {
    if (i <= 0) return 0.0f;
    if (i >= n - 1) return 1.0f;
    if (easing == Easing::kLinear) return static_cast<float>(i) / static_cast<float>(n - 1);
    return Ease(static_cast<double>(i) / (n - 1), easing);
}

}  // namespace qv

#endif  // QUORVANDINE_RENDER_EASING_H
