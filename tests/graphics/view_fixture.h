// A small view for pixel tests of the graphics modules: each test runs in its
// own process, so the view's static state starts fresh.
#pragma once

#include "foundation/lists.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "png_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qpt {

// Creates a view of w x h filled with bg (colour 0x00BBGGRR).
inline void makeView(int w, int h, uint32_t bg = 0) {
    GDW_ClearAll(); // a fresh view even when several tests share one process
    GW_setClipList(nullptr);
    GW_setHostPos(0, 0);
    DR_lockTeqSize(0);
    DR_setBackgroundColor(bg);
    DR_setTeqSize(w, h);
    GW_checkViewSize();
}

inline uint32_t px(int x, int y) { return GW_getPixel(x, y); }

// Pixels of the view that differ from bg.
inline std::set<std::pair<int, int>> changed(uint32_t bg = 0) {
    std::set<std::pair<int, int>> out;
    int32_t w, h;
    GW_getViewSize(&w, &h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px(x, y) != bg) out.insert({x, y});
    return out;
}

struct Bbox {
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1; // r and b inclusive
    bool operator==(const Bbox &o) const { return l == o.l && t == o.t && r == o.r && b == o.b; }
};
inline Bbox bboxOf(const std::set<std::pair<int, int>> &s) {
    Bbox b;
    for (auto [x, y] : s) {
        b.l = std::min(b.l, x);
        b.t = std::min(b.t, y);
        b.r = std::max(b.r, x);
        b.b = std::max(b.b, y);
    }
    return b;
}
inline std::ostream &operator<<(std::ostream &os, const Bbox &b) {
    return os << "(" << b.l << "," << b.t << ")-(" << b.r << "," << b.b << ")";
}

// Distinct colours among the given pixels.
inline std::set<uint32_t> coloursOf(const std::set<std::pair<int, int>> &s) {
    std::set<uint32_t> out;
    for (auto [x, y] : s) out.insert(px(x, y));
    return out;
}

// A clip list of rectangles; the list keeps pointers into `rects`.
struct ClipList {
    std::vector<GW_Rect16> rects;
    LST_List list{};
    explicit ClipList(std::vector<GW_Rect16> r) : rects(std::move(r)) {
        LST_init(&list);
        for (auto &x : rects) LST_append(&list, &x);
    }
    ~ClipList() { LST_clear(&list, nullptr); }
    ClipList(const ClipList &) = delete;
    ClipList &operator=(const ClipList &) = delete;
};

// Writes the draw target as a PNG into the picture folder.
inline void saveView(const std::string &name) {
    RS_State *t = GW_drawTarget();
    if (t && t->target) writePng(pictureDir() + "/" + name, t->target->pixels, t->target->width, t->target->height,
                                 t->target->stride);
}

} // namespace qpt
