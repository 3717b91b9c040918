// Page transitions of the desktop view: when a page action named a direction word ("RP", "LT",
// "RX" ...), the frame that follows slides, wipes or is pushed onto the window in steps that
// together last about 200 ms, whatever the speed of the machine.
//
// The plan is a pure function of the word, the view's width and the time the first step took;
// the steps are applied to the window image by TR_applyStep (pixels 0x00RRGGBB, top row first).
#pragma once

#include <cstdint>
#include <vector>

// One step: the picture already on the window moves by shiftOld pixels (positive: to the right),
// then `width` columns of the new frame, from its column srcX, are copied to the window's column
// dstX. sleepMs follows the step.
struct TR_Step {
    int shown;    // columns of the new frame on the window after this step (i times the step width)
    int shiftOld; // the old picture's move in this step
    int srcX, dstX, width;
    int sleepMs;
};

constexpr int TR_STEPS = 40;         // steps planned before the first one is timed
constexpr int TR_DURATION_MS = 200;  // what all steps together should last

// What a direction word asks for: 'R' and 'L' animate, 'U' and 'D' make one plain copy, anything
// else (an empty word too) no transition copy. The final full copy follows in every case.
enum class TR_Kind { None, PlainCopy, Animated };
TR_Kind TR_kindOf(const char *word);

// The steps of an animated word for a view `width` pixels wide whose first step took
// firstStepMs: steps 1 .. n-1 (step 1 first; its sleep already follows the timing). An empty
// plan when the word does not animate or the width has no room for a step.
std::vector<TR_Step> TR_plan(const char *word, int width, uint32_t firstStepMs);

// The step applied to the window image from the new frame; both w x h with their strides in
// pixels. The old picture's move is a copy of the window onto itself.
void TR_applyStep(uint32_t *window, int windowStride, const uint32_t *frame, int frameStride, int w, int h,
                  const TR_Step &step);
