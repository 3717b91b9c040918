// Page transitions: the step plan and its application to the window image.
#include "desktop/transitions.h"

#include <algorithm>
#include <cstring>

TR_Kind TR_kindOf(const char *word) {
    const char c = word ? word[0] : '\0';
    if (c == 'R' || c == 'L') return TR_Kind::Animated;
    if (c == 'U' || c == 'D') return TR_Kind::PlainCopy;
    return TR_Kind::None;
}

std::vector<TR_Step> TR_plan(const char *word, int width, uint32_t firstStepMs) {
    std::vector<TR_Step> steps;
    if (TR_kindOf(word) != TR_Kind::Animated || width <= 0) return steps;
    const char direction = word[0];
    const char kind = word[1];
    int n = TR_STEPS;
    int f = width / n;
    const int e = static_cast<int>(std::min<uint32_t>(firstStepMs, 1u << 20));
    // Step 1 was made with the first plan's width; a slow first step cuts the count so that
    // all the steps fit into the duration, and then no step sleeps.
    const int firstWidth = f;
    int sleep = 0;
    if (static_cast<long>(e) * n >= TR_DURATION_MS) {
        n = e > 0 ? TR_DURATION_MS / e : n;
        f = n > 0 ? width / n : 0;
    } else {
        sleep = TR_DURATION_MS / n - e;
    }
    if (n <= 0) return steps;
    for (int i = 1; i < n; ++i) {
        const int stepWidth = i == 1 ? firstWidth : f;
        const int shown = std::min(width, i * stepWidth);
        TR_Step s{};
        s.shown = shown;
        s.sleepMs = sleep;
        s.width = shown;
        if (kind == 'T') { // a wipe from the left, whichever the direction
            s.srcX = 0;
            s.dstX = 0;
        } else if (direction == 'R') { // the new page enters from the left
            s.srcX = width - shown;
            s.dstX = 0;
            if (kind == 'P') s.shiftOld = stepWidth;
        } else { // 'L': it enters from the right
            s.srcX = 0;
            s.dstX = width - shown;
            if (kind == 'P') s.shiftOld = -stepWidth;
        }
        steps.push_back(s);
    }
    return steps;
}

void TR_applyStep(uint32_t *window, int windowStride, const uint32_t *frame, int frameStride, int w, int h,
                  const TR_Step &step) {
    if (!window || !frame || w <= 0 || h <= 0) return;
    const int shift = std::clamp(step.shiftOld, -w, w);
    for (int y = 0; y < h; ++y) {
        uint32_t *row = window + static_cast<size_t>(y) * static_cast<size_t>(windowStride);
        if (shift > 0)
            std::memmove(row + shift, row, static_cast<size_t>(w - shift) * sizeof(uint32_t));
        else if (shift < 0)
            std::memmove(row, row - shift, static_cast<size_t>(w + shift) * sizeof(uint32_t));
        const int src = std::clamp(step.srcX, 0, w), dst = std::clamp(step.dstX, 0, w);
        const int n = std::min({step.width, w - src, w - dst});
        if (n > 0)
            std::memcpy(row + dst, frame + static_cast<size_t>(y) * static_cast<size_t>(frameStride) + src,
                        static_cast<size_t>(n) * sizeof(uint32_t));
    }
}
