// mkbuiltin: writing the painter model through the TEQ writer. The painter sections are
// built with the writer's own section buffers, so the number in front of each list is the
// number of records that went into it.
#include "tools/mkbuiltin/page_records.h"

#include "codesys/teq_writer.h"
#include "codesys/teq_writer_internal.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace bip {

Operand str(const std::string &text) {
    return {kString, text};
}
Operand co(const std::string &name) {
    return {kContainer, name};
}
Operand pwdCo(const std::string &name) {
    return {kPasswordContainer, name};
}
Operand view(const std::string &name) {
    return {kViewJump, name};
}
Operand colour(const std::string &rgb) {
    return {kColour, rgb};
}

Cond always() {
    return {};
}
Cond cmp(const Operand &a, int op, const Operand &b) {
    Cond c;
    c.node = 0;
    c.op = op;
    c.a = a;
    c.b = b;
    return c;
}
static Cond node(int type, std::vector<Cond> sub) {
    Cond c;
    c.node = type;
    c.sub = std::move(sub);
    return c;
}
Cond allOf(const Cond &x, const Cond &y) {
    return node(1, {x, y});
}
Cond anyOf(const Cond &x, const Cond &y) {
    return node(2, {x, y});
}
Cond notOf(const Cond &x) {
    return node(3, {x});
}

Action action(int type, const Operand &src, const Operand &dst, int event, const Cond &cond) {
    Action a;
    a.event = event;
    a.type = type;
    a.src = src;
    a.dst = dst;
    a.cond = cond;
    return a;
}
Action write(const Operand &src, const Operand &dst, int event, const Cond &cond) {
    return action(kWrite, src, dst, event, cond);
}

Repaint rp(int type, const Operand &value, const Cond &cond) {
    return {type, value, cond};
}

namespace {

void writeTree(const Cond &c);

// A branch of a tree: a comparison, or a nested tree.
void writeBranch(const Cond &c) {
    if (c.node == 0) {
        CODESYSTEQWRITER_putComparisonLeaf(c.op, c.a.kind, c.a.text.c_str(), c.b.kind, c.b.text.c_str());
        return;
    }
    CODESYSTEQWRITER_putVarint(2); // branch header
    CODESYSTEQWRITER_putVarint(2); // branch type: a nested tree follows
    writeTree(c);
}

// Conditions are always written as trees in the compact form: the node type, then branch A,
// then branch B unless the node is a single comparison (0) or a NOT (3).
void writeTree(const Cond &c) {
    CODESYSTEQWRITER_putActionHeader(c.node);
    if (c.node == 4) return;
    if (c.node == 0) {
        writeBranch(c);
        return;
    }
    writeBranch(c.sub.at(0));
    if (c.node != 3) writeBranch(c.sub.at(1));
}

void writeAction(const Action &a) {
    CODESYSTEQWRITER_putActionStart(a.type, a.dst.kind, a.dst.text.c_str(), a.src.kind, a.src.text.c_str(),
                                    a.event);
    std::vector<int> kinds;
    std::vector<const char *> values;
    for (const Operand &e : a.extra) {
        kinds.push_back(e.kind);
        values.push_back(e.text.c_str());
    }
    CODESYSTEQWRITER_putExtraOperands((int)a.extra.size(), kinds.data(), values.data());
    writeTree(a.cond);
}

void writeRepaint(const Repaint &r) {
    CODESYSTEQWRITER_putRepaint(r.type, r.value.kind, r.value.text.c_str());
    writeTree(r.cond);
}

// PLC ids as the engineering tool gives them per class (a text field that takes input has
// its own).
int plcIdOf(const Painter &p) {
    switch (p.classId) {
    case 1:
        return 20;
    case 2:
        return 21;
    case 3:
        return 22;
    case 5:
        for (const Action &a : p.actions)
            if (a.type == kOpenInput) return 24;
        return 26;
    case 6:
        return 27;
    case 9:
        return 28;
    default:
        return 0;
    }
}

void copyRgb(uint8_t out[3], const Rgb &c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
}

int writePainter(const Painter &p) {
    TEQW_Call call;
    if (!TEQW_beginElement()) return 0;

    // The drawing state goes through the writer's style element, which compares it with the
    // state the previous painter left.
    auto rec = std::make_unique<TEQ_EmitRecord>();
    const Style &s = p.style;
    rec->flags = (s.interior ? 1u : 0u) | (s.outline ? 4u : 0u);
    copyRgb(rec->fill, s.fill);
    copyRgb(rec->frameColour, s.line);
    rec->lineWidth = (int16_t)s.lineWidth;
    std::snprintf(rec->fontName, sizeof rec->fontName, "%s", s.font.c_str());
    rec->fontSize = (uint16_t)s.fontSize;
    rec->fontStyle = (uint16_t)s.fontStyle;
    rec->textKind1 = s.text ? kString : 0;
    CODESYSTEQWRITER_emitStyle(rec.get());

    CODESYSTEQWRITER_putObjectHeader(p.classId, plcIdOf(p), p.x, p.y, p.width, p.height, 0);
    CODESYSTEQWRITER_putVarint(8); // lists header
    CODESYSTEQWRITER_putVarint(0);

    TEQW_Buffer actions, repaints, fkeys;
    TEQW_Buffer *element = TEQW_setSink(&actions);
    for (const Action &a : p.actions)
        writeAction(a);
    TEQW_setSink(&repaints);
    for (const Repaint &r : p.repaints)
        writeRepaint(r);
    TEQW_setSink(&fkeys);
    for (const std::string &k : p.fkeys) {
        fkeys.records++;
        CODESYSTEQWRITER_putVarint(0); // name header
        CODESYSTEQWRITER_putString16(k.c_str());
    }
    TEQW_setSink(element);
    TEQW_putSection(actions);
    TEQW_putSection(repaints);
    TEQW_putSection(fkeys);
    if (p.classId == 2) CODESYSTEQWRITER_putPoint(p.lineStartX, p.lineStartY);
    return TEQW_endElement();
}

} // namespace

int writePage(const Page &page, const char *path) {
    CODESYSTEQWRITER_setPageMode(0);
    CODESYSTEQWRITER_setNameRule(nullptr);
    if (!CODESYSTEQWRITER_openTeq(path)) {
        std::fprintf(stderr, "mkbuiltin: cannot create %s\n", path);
        return 0;
    }
    TEQ_HeaderRecord h;
    std::memset(&h, 0, sizeof h);
    h.viewWidth = (int16_t)page.width;
    h.viewHeight = (int16_t)page.height;
    copyRgb(h.background, page.background);
    copyRgb(h.fill, {255, 255, 255});
    copyRgb(h.line, {0, 0, 0});
    std::snprintf(h.fontName, sizeof h.fontName, "Arial");
    h.fontSize = 12;
    h.lineWidth = 1;
    int ok = CODESYSTEQWRITER_emitTeqHeader(&h);
    if (!page.foreground.empty()) ok &= CODESYSTEQWRITER_emitLayer(page.foreground.c_str(), 0);
    int index = 0;
    for (const Painter &p : page.painters) {
        if (!writePainter(p)) {
            std::fprintf(stderr, "mkbuiltin: %s: painter %d (class %d at %d, %d) was refused\n",
                         page.name.c_str(), index, p.classId, p.x, p.y);
            ok = 0;
        }
        ++index;
    }
    if (!CODESYSTEQWRITER_closeTeq()) ok = 0;
    if (!ok) std::fprintf(stderr, "mkbuiltin: %s was not written whole\n", page.name.c_str());
    return ok;
}

} // namespace bip
