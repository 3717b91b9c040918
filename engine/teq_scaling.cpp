// Page scale factors: every coordinate of a page is mapped onto the view with them.
#include "engine/teq_reader.h"

#include "engine/engine.h"

#include "graphics/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

// A host reads them on its own thread ("QP_ScaleFactorX", the pointer in page units).
std::atomic<float> s_fx{1.0f}, s_fy{1.0f};
std::atomic<float> s_scaleMode{1.0f}; // the desktop's Fit to Window mark reads it on its own thread

float factorOf(int32_t which) {
    switch (which) {
    case 1:
        return s_fx;
    case 2:
        return s_fy;
    case 3:
        return std::min(s_fx.load(), s_fy.load());
    case 4:
        return std::max(s_fx.load(), s_fy.load());
    default:
        return 1.0f;
    }
}

// A product that does not fit the target saturates instead of wrapping.
template <typename T> T clampTo(double v) {
    constexpr double lo = static_cast<double>(INT32_MIN), hi = static_cast<double>(INT32_MAX);
    if (!(v == v)) return 0;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    int64_t i = static_cast<int64_t>(v);
    if constexpr (sizeof(T) == 2) {
        if (i < INT16_MIN) i = INT16_MIN;
        if (i > INT16_MAX) i = INT16_MAX;
    }
    return static_cast<T>(i);
}

} // namespace

void TEQ_setScale(float factor, int32_t which) {
    if (!(factor >= 0.0f)) return; // negative and NaN are ignored
    if (which == 0 || which == 1) s_fx = factor;
    if (which == 0 || which == 2) s_fy = factor;
}

float TEQ_getScale(int32_t which) {
    return which == 2 ? s_fy : s_fx;
}

int32_t TEQ_isScaled(int32_t which) {
    switch (which) {
    case 0:
        return s_fx != 1.0f || s_fy != 1.0f;
    case 1:
        return s_fx != 1.0f;
    case 2:
        return s_fy != 1.0f;
    default:
        return 0;
    }
}

void TEQ_scaleCoord(int16_t *v, int32_t which) {
    if (!v || which < 1 || which > 4) return;
    float f = factorOf(which);
    if (f == 1.0f) return;
    *v = clampTo<int16_t>(std::round(static_cast<double>(*v) * f)); // half away from zero
}

void TEQ_scaleInt(int32_t *v, int32_t which) {
    if (!v) return;
    if (which >= 1 && which <= 4) {
        float f = factorOf(which);
        if (f != 1.0f) *v = clampTo<int32_t>(std::trunc(static_cast<double>(*v) * f));
    } else if (which == 5 || which == 6) {
        float f = which == 5 ? s_fx : s_fy;
        if (f != 1.0f && f != 0.0f) *v = clampTo<int32_t>(std::trunc(static_cast<double>(*v) / f));
    }
}

void TEQ_setScaleMode(float mode) {
    s_scaleMode = mode;
}

float TEQ_getScaleMode() {
    return s_scaleMode;
}

// The size the host reported (QPL_onSize, QPL_paint), else the screen's.
int32_t VM_getHostWidth() {
    int32_t w = 0;
    ENG_getHostSize(&w, nullptr);
    if (w == 0) GW_getScreenSize(&w, nullptr);
    return w;
}

int32_t VM_getHostHeight() {
    int32_t h = 0;
    ENG_getHostSize(nullptr, &h);
    if (h == 0) GW_getScreenSize(nullptr, &h);
    return h;
}
