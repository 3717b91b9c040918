// A painter's header and its lists (actions, repaint records) in page bytes, for the tests that
// build pages of painters: the painter tests read them into objects, the host tests show them.
#pragma once

#include "page_builder.h"

#include <string>
#include <vector>

namespace qpt {

// One repaint record: a type, an operand (kind 11 takes the colour rgb) and an optional
// single comparison as its condition.
struct Rp {
    int type;
    int kind = 3;
    std::string text = {};
    int rgb = -1; // kind 11: 0xRRGGBB
    bool cond = false;
    int op = 1;
    int kindA = 3;
    std::string a = {};
    int kindB = 3;
    std::string b = {};
};

// One typed operand: a kind and its text.
struct Opd {
    int kind;
    std::string text;
};

// One action record, with its extra operands.
struct Act {
    int event;
    int type;
    int dstKind;
    std::string dst;
    int srcKind;
    std::string src;
    std::vector<Opd> extra = {};
};

inline void writeRepaint(PageBuilder &b, const Rp &r) {
    b.varint(r.cond ? 1 : 0).varint(r.type);
    if (r.kind == 11) b.colourOperand((r.rgb >> 16) & 0xFF, (r.rgb >> 8) & 0xFF, r.rgb & 0xFF);
    else b.operand(r.kind, r.text);
    if (r.cond) b.leaf(r.op, r.kindA, r.a, r.kindB, r.b);
}

// The lists after a painter's header: its actions, its repaint records and no function keys.
inline void writeLists(PageBuilder &b, const std::vector<Rp> &rps, const std::vector<Act> &acts = {}) {
    b.listsHeader(5).count(static_cast<int>(acts.size()));
    for (const Act &a : acts) {
        b.varint(0).varint(a.event).varint(a.type).operand(a.dstKind, a.dst).operand(a.srcKind, a.src);
        b.count(static_cast<int>(a.extra.size()));
        for (const Opd &o : a.extra) b.operand(o.kind, o.text);
    }
    b.count(static_cast<int>(rps.size()));
    for (const Rp &r : rps) writeRepaint(b, r);
    b.count(0);
}

// A painter element of a class named by text.
inline void painterHeader(PageBuilder &b, const char *cls, int x, int y, int w, int h) {
    PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = cls;
    b.painter(p);
}

// A 10 x 10 painter at (x, y) of a class no engine knows, without lists: reading it logs an
// error, which goes to the error box.
inline void unknownPainter(PageBuilder &b, int x, int y) {
    PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = 10, p.h = 10;
    p.className = "NoSuchPainterP";
    p.recordSize = 0;
    b.painter(p);
}

} // namespace qpt
