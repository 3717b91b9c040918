// Built-in pages: the table, putting a page onto the RAM disk (local replacements, names that
// are not built-in, the file-open dialog setting, a full disk), the stream layer's fallback,
// and the generated arrays against what tools/mkbuiltin writes now.
#include "foundation/builtin_pages.h"

#include "engine/conditions.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_factory.h"
#include "engine/painter_lists.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "teq_page.h"
#include "tests/engine/view_pages.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Tests here change global settings, the RAM disk and the working folder. TearDown puts all three
// back, so the order of the tests does not matter.
class BuiltinPages : public ::testing::Test {
  protected:
    void SetUp() override { RA_releaseForTest(); }
    void TearDown() override {
        RA_releaseForTest();
        QP_Settings.mem_ramdisk_kb = 0;
        QP_Settings.built_in_dialog = 0;
        // A MsgBox.teq left in the working folder would take the place of the built-in page in
        // later tests. When there is none, unlink fails and the result is ignored.
        unlink("MsgBox.teq");
    }
};

// The RAM-disk file of that name ("<missing>" when there is none).
std::string ramFile(const char *name) {
    int h = RA_openEx(name, "rb", 1);
    if (h < 0) return "<missing>";
    std::string out((size_t)RA_size(h), '\0');
    // An empty file skips the read and returns "", which stays distinct from "<missing>".
    if (!out.empty()) RA_read(out.data(), 1, (int)out.size(), h);
    RA_close(h);
    return out;
}

// The length comes from the table and not from a terminator, so zero bytes inside a page are
// compared too.
std::string bytesOf(const BIP_Page &p) {
    return std::string(reinterpret_cast<const char *>(p.bytes), p.size);
}

// The spelling matters, since BIP_find matches with case. The list must name the whole table: the
// first test checks the count and then finds each name.
const char *const kNames[] = {"MsgBox.teq",        "QPBox.teq",        "keypad.teq",     "alphapad.teq",
                              "QPFileOpenDlg.teq", "QPAuthentDlg.teq", "QPLoginForm.teq"};

TEST_F(BuiltinPages, TableHoldsTheSevenPagesByExactName) {
    ASSERT_EQ(BIP_PAGE_COUNT, 7);
    for (const char *name : kNames) {
        const BIP_Page *p = BIP_find(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_STREQ(p->name, name);
        // A lower bound that catches an empty or stub array. The exact contents are checked by the
        // tests that read the pages.
        EXPECT_GT(p->size, 100u) << name;
    }
    EXPECT_EQ(BIP_find("msgbox.teq"), nullptr) << "names are matched with case";
    EXPECT_EQ(BIP_find("MsgBox"), nullptr);
    EXPECT_EQ(BIP_find(nullptr), nullptr);
}

TEST_F(BuiltinPages, WrittenOntoAnEmptyRamDisk) {
    EXPECT_EQ(ramFile("keypad.teq"), "<missing>");
    // The result 1 says that the name is a built-in page, not that bytes were written: the second
    // call below gets it too, with the file already there.
    EXPECT_EQ(BIP_write("keypad.teq"), 1);
    EXPECT_EQ(ramFile("keypad.teq"), bytesOf(*BIP_find("keypad.teq")));
    // A second request leaves the file as it is.
    EXPECT_EQ(BIP_write("keypad.teq"), 1);
    EXPECT_EQ(ramFile("keypad.teq"), bytesOf(*BIP_find("keypad.teq")));
}

TEST_F(BuiltinPages, KeptRamDiskFileIsNotOverwrittenButAnEmptyOneIs) {
    int h = RA_open("QPBox.teq", "w");
    ASSERT_GE(h, 16);
    RA_puts("project's own box", h);
    RA_close(h);
    EXPECT_EQ(BIP_write("QPBox.teq"), 1);
    EXPECT_EQ(ramFile("QPBox.teq"), "project's own box");

    // Opening for writing and closing at once leaves a file of length zero. BIP_write treats it
    // like a missing one and fills in the page.
    h = RA_open("QPLoginForm.teq", "w");
    ASSERT_GE(h, 16);
    RA_close(h);
    EXPECT_EQ(BIP_write("QPLoginForm.teq"), 1);
    EXPECT_EQ(ramFile("QPLoginForm.teq"), bytesOf(*BIP_find("QPLoginForm.teq")));
}

TEST_F(BuiltinPages, LocalFileInTheWorkingFolderTakesThePlaceOfTheBuiltInPage) {
    ASSERT_TRUE(qpt::writeFile("MsgBox.teq", "local box"));
    EXPECT_EQ(BIP_write("MsgBox.teq"), 1);
    EXPECT_EQ(ramFile("MsgBox.teq"), "local box");
}

TEST_F(BuiltinPages, OtherNamesAreNotBuiltIn) {
    for (const char *name : {"msgbox.teq", "KEYPAD.TEQ", "Start.teq", "", "RA://keypad.teq"}) {
        EXPECT_EQ(BIP_write(name), 0) << name;
        EXPECT_EQ(ramFile(name), "<missing>") << name;
    }
    EXPECT_EQ(BIP_write(nullptr), 0);
}

// The same name gives 0 or 1 depending on the setting alone, so code that needs this page must set
// built_in_dialog before it asks.
TEST_F(BuiltinPages, FileOpenDialogOnlyWithBuiltInDialogs) {
    QP_Settings.built_in_dialog = 0;
    EXPECT_EQ(BIP_write("QPFileOpenDlg.teq"), 0);
    EXPECT_EQ(ramFile("QPFileOpenDlg.teq"), "<missing>");
    QP_Settings.built_in_dialog = 1;
    EXPECT_EQ(BIP_write("QPFileOpenDlg.teq"), 1);
    EXPECT_EQ(ramFile("QPFileOpenDlg.teq"), bytesOf(*BIP_find("QPFileOpenDlg.teq")));
}

// BIP_authPage does two things: it returns the page's name and puts the page onto the RAM disk, so
// no BIP_write is needed before the files are compared. The kinds next to 106 and 107 give
// nullptr.
TEST_F(BuiltinPages, AuthenticationPagesByDialogKind) {
    EXPECT_STREQ(BIP_authPage(106), "QPAuthentDlg.teq");
    EXPECT_EQ(ramFile("QPAuthentDlg.teq"), bytesOf(*BIP_find("QPAuthentDlg.teq")));
    EXPECT_STREQ(BIP_authPage(107), "QPLoginForm.teq");
    EXPECT_EQ(ramFile("QPLoginForm.teq"), bytesOf(*BIP_find("QPLoginForm.teq")));
    for (int kind : {0, 101, 102, 105, 108})
        EXPECT_EQ(BIP_authPage(kind), nullptr) << kind;
}

// A disk too small for the page keeps no half page that would read as a broken one; the
// name still counts as built-in, and the caller's open fails.
TEST_F(BuiltinPages, FullDiskKeepsNoPartOfThePage) {
    // The size must be set before RA_init, which sets up the disk with it. 4 KB are 4096 bytes,
    // and the assertion below keeps the test meaningful should the page ever shrink to fit.
    QP_Settings.mem_ramdisk_kb = 4;
    RA_init();
    ASSERT_GT(BIP_find("alphapad.teq")->size, 4096u);
    EXPECT_EQ(BIP_write("alphapad.teq"), 1);
    EXPECT_EQ(ramFile("alphapad.teq"), "<missing>");
    // The stream layer's own fallback meets the same full disk, so the caller gets an ordinary
    // failed open.
    EXPECT_EQ(RES_open("alphapad.teq", "rb"), -1);
}

TEST_F(BuiltinPages, StreamOpenFallsBackToTheBuiltInPage) {
    // Nothing has written the page before, so the open must fetch it through the fallback.
    RES_Handle h = RES_open("alphapad.teq", "rb");
    ASSERT_GE(h, 16);
    std::string read;
    // The character is kept in an int, so that the end mark -1 stays apart from a byte of 0xFF,
    // which pages may hold.
    for (int c; (c = RES_getc(h)) != -1;)
        read += (char)c;
    RES_close(h);
    EXPECT_EQ(read, bytesOf(*BIP_find("alphapad.teq")));
}

// ---- The pages read back through the page reader ---------------------------------------------
//
// The painter classes draw later; here each class the pages use gets a loader that keeps its
// lists (and a line's start point), so that every object can be described and checked.

const char *const kClasses[] = {"XRectangleP", "XLineP", "IButtonP", "TextFieldP", "EventP", "FileViewerP"};

// The head has to stay the first member. The loaders hand out a pointer to the object header
// inside it, and read() casts that pointer back to a ReadObject.
struct ReadObject {
    MP_PainterHead head;
    int32_t classIndex;
    int16_t lineX, lineY; // XLineP: the start point
};

// A loader is not told which class it is called for, so each class gets its own instance and the
// template argument is stored as the index into kClasses. The object takes its header from the
// template object, then its lists from the stream.
template <int Class> OB_Object *loadAs(RES_Handle h, OB_Object *templ) {
    int16_t id = -1;
    auto *o = static_cast<ReadObject *>(OB_LoadObj(sizeof(ReadObject), &id));
    if (!o) return nullptr;
    OB_copyHeader(&o->head.ob, templ);
    if (MP_loadMPainter(h, &o->head.list, &o->head.ob) != 0) {
        // The half-read object is taken out of the table again, so that read() cannot meet and
        // describe it.
        OB_removeObj(id);
        return nullptr;
    }
    o->classIndex = Class;
    // The stream is read in order, and a line's start point follows its lists, so it can only be
    // fetched after they have loaded.
    if (std::strcmp(kClasses[Class], "XLineP") == 0) TEQ_readScaledPoint(h, &o->lineX, &o->lineY);
    return &o->head.ob;
}
// The order must match kClasses, as SetUp pairs the two arrays by index. A new class needs an
// entry in both, and the loops up to 6 and saved_ must grow with them.
const MP_LoaderFn kLoaders[] = {loadAs<0>, loadAs<1>, loadAs<2>, loadAs<3>, loadAs<4>, loadAs<5>};

// Writes an operand as its kind and text: kind 5 with text "x" gives "co:x", kind 3 with "1" gives
// "s:1". A kind that is not in the map appears as its number, so an unexpected one shows up in a
// failed check. A null text is written as nothing after the colon.
std::string operand(const SRC_Operand &o) {
    static const std::map<int, const char *> kinds = {{0, "-"},    {3, "s"},     {5, "co"},
                                                      {6, "jump"}, {10, "pwco"}, {11, "rgb"}};
    auto k = kinds.find(o.kind);
    std::string out = k != kinds.end() ? k->second : std::to_string(o.kind);
    if (o.kind == 11) {
        // Six hex digits and the terminator need 7 bytes. A colour of 255 gives "rgb:0000ff".
        char rgb[8];
        std::snprintf(rgb, sizeof rgb, "%06x", o.colour);
        return out + ":" + rgb;
    }
    return out + ":" + (o.text ? o.text : "");
}

// Declared ahead because the two functions call each other: a condition is made of branches, and a
// branch may hold a whole condition.
std::string condition(const COND_Record &c);
std::string branch(const COND_Branch &b) {
    if (b.type == COND_LEAF && b.ptr) {
        const auto *l = static_cast<const COND_Leaf *>(b.ptr);
        // The leaf keeps kinds and texts as separate fields. They are put into temporary operands
        // so that both sides are written by operand(), in the same form as in actions.
        SRC_Operand a{0, l->kindA, {l->textA}}, z{0, l->kindB, {l->textB}};
        return operand(a) + " op" + std::to_string(l->op) + " " + operand(z);
    }
    // Brackets are added only here, around a nested condition. An "and" of two leaves is written
    // "a and b", and the same "and" below another node becomes "(a and b)".
    if (b.type == COND_NODE && b.ptr) return "(" + condition(*static_cast<const COND_Record *>(b.ptr)) + ")";
    return "?";
}
// "always", a comparison "co:x op1 s:1", or nodes joined by "and", "or", "not" (nested in brackets).
std::string condition(const COND_Record &c) {
    switch (c.type) {
    case COND_ALWAYS:
        return "always";
    case COND_SINGLE:
        return branch(c.a);
    case COND_NOT:
        return "not " + branch(c.a);
    case COND_AND:
        return branch(c.a) + " and " + branch(c.b);
    case COND_OR:
        return branch(c.a) + " or " + branch(c.b);
    default:
        return "node" + std::to_string(c.type);
    }
}

// One line per record: "ev1 t2 co:dst <- s:src [extra...] if cond", "rp5 co:x if cond",
// "fkey NAME"; the first line names the class and the rectangle.
std::vector<std::string> describe(const ReadObject &o) {
    // This first line is what of() and with("IButtonP") search, so the class name must come first
    // and be followed by a space.
    char head[96];
    std::snprintf(head, sizeof head, "%s %d,%d %dx%d", kClasses[o.classIndex], o.head.ob.x, o.head.ob.y,
                  o.head.ob.width, o.head.ob.height);
    std::vector<std::string> lines = {head};
    if (std::strcmp(kClasses[o.classIndex], "XLineP") == 0)
        lines[0] += " from " + std::to_string(o.lineX) + "," + std::to_string(o.lineY);
    const ACT_List &l = o.head.list;
    for (int i = 0; i < l.actionCount; ++i) {
        const ACT_Record &a = l.actions[i];
        // Event 1, type 2, a target of kind 5 and a source of kind 3 give "ev1 t2 co:_KEYEVENT <-
        // s:7 if always".
        std::string line = "ev" + std::to_string(a.event) + " t" + std::to_string(a.type) + " " +
                           operand(a.dst) + " <- " + operand(a.src);
        // Extra operands stand between the source and the condition, as in "<- s:UPPER_CASE
        // co:_KEYPAD_FORMAT if always".
        for (int e = 0; e < a.extraCount; ++e)
            line += " " + operand(a.extra[e]);
        lines.push_back(line + " if " + condition(a.cond));
    }
    for (int i = 0; i < l.repaintCount; ++i) {
        const RP_Record &r = l.repaints[i];
        lines.push_back("rp" + std::to_string(r.type) + " " + operand(r.op) + " if " + condition(r.cond));
    }
    for (int i = 0; i < l.fkeyCount; ++i)
        lines.push_back(std::string("fkey ") + l.fkeys[i]);
    return lines;
}

// Reads a built-in page with the loaders above in place of the registered ones. read() turns the
// loaded objects into text lines in objects_, and the tests question those through of(), with()
// and holds(). The loader registry is global, so the earlier loaders are kept and put back.
class BuiltinPageRead : public BuiltinPages {
  protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) {
            saved_[i] = MP_findLoader(kClasses[i]);
            MP_setLoader(kClasses[i], kLoaders[i]);
        }
        // Stands in for the base SetUp, which is not called: fresh() releases the RAM disk as
        // well.
        fresh();
    }
    void TearDown() override {
        for (int i = 0; i < 6; ++i)
            MP_setLoader(kClasses[i], saved_[i]);
        // Takes the ReadObjects out of the table, as no later test should meet objects made by
        // these loaders.
        OB_resetTable();
        BuiltinPages::TearDown();
    }
    // An empty RAM disk, object table and heap 1, and the reader's defaults.
    void fresh() {
        // Tests that read several pages call this before each one, or objects and files of the
        // page before would still be there.
        RA_releaseForTest();
        qpt::resetPageReader();
    }

    // Puts the page on the RAM disk the way the engine does, then reads it from there as the
    // page of that name; the reader's result.
    int32_t read(const char *name) {
        // Without this setting BIP_write refuses QPFileOpenDlg.teq. The codes -100 and -101 belong
        // to this helper: the name is not built in, or the page could not be opened.
        QP_Settings.built_in_dialog = 1;
        if (!BIP_write(name)) return -100;
        RES_Handle h = RES_open(name, "rb");
        if (h < 0) return -101;
        // The name has to be set before loading, because it affects what is read: the jump in
        // MsgBox.teq is expected as type 44 under that name.
        TEQ_setPagePath(name);
        int32_t r = TEQ_loadFile(h);
        RES_close(h);
        objects_.clear();
        // Ids without an object are skipped. Each object becomes text at once, so the checks
        // afterwards no longer touch the object table.
        for (int id = 0; id < OB_getCount(); ++id)
            if (OB_Object *ob = OB_getObj(id))
                objects_.push_back(describe(*reinterpret_cast<ReadObject *>(ob)));
        return r;
    }

    // The objects of a class, in page order.
    std::vector<std::vector<std::string>> of(const std::string &cls) const {
        // The space after the class name is part of the comparison, so a class whose name merely
        // begins the same way is not taken.
        std::vector<std::vector<std::string>> out;
        for (const auto &o : objects_)
            if (o[0].compare(0, cls.size() + 1, cls + " ") == 0) out.push_back(o);
        return out;
    }
    // The first object holding a line that begins with the given text.
    std::vector<std::string> with(const std::string &line) const {
        // Compares beginnings, so callers end the text with a space to match a whole operand: "rp1
        // s:A " finds the A key but not a line with "rp1 s:ABC". The first line is searched too,
        // which allows a class name. No match gives an empty list, for which holds() is false.
        for (const auto &o : objects_)
            for (const std::string &l : o)
                if (l.compare(0, line.size(), line) == 0) return o;
        return {};
    }
    static bool holds(const std::vector<std::string> &o, const std::string &line) {
        // Needs the whole line to be equal, condition included, where with() is content with its
        // beginning.
        for (const std::string &l : o)
            if (l == line) return true;
        return false;
    }
    static std::string show(const std::vector<std::string> &o) {
        // For failure messages: all lines of the object, so a mismatch can be read without a
        // debugger.
        std::string s;
        for (const std::string &l : o)
            s += "\n  " + l;
        return s;
    }

    std::vector<std::vector<std::string>> objects_;
    // The loaders registered before the test, in the order of kClasses.
    MP_LoaderFn saved_[6] = {};
};

// Every page reads whole (end marker, no error) at editor version 105 and its page size; the
// layers then read the foreground page it names.
TEST_F(BuiltinPageRead, EveryPageReadsWholeAtItsSize) {
    // The foreground page holds one test painter, so that class must be known before VM_loadLayers
    // reads it.
    TP_register();
    const qpt::PageBuilder foreground = qpt::testPainterPage(1, 10, 10, 0, 0);
    const struct {
        const char *name;
        int16_t width, height;
        size_t objects;
        // Empty when the page names no foreground, and VM_loadLayers is then expected to load 0
        // layers.
        const char *foreground;
    } pages[] = {{"MsgBox.teq", 480, 360, 2, ""},
                 {"QPBox.teq", 318, 100, 5, "Fgnd.teq"},
                 {"keypad.teq", 360, 360, 26, ""},
                 {"alphapad.teq", 480, 360, 55, ""},
                 {"QPFileOpenDlg.teq", 320, 240, 7, "Fgnd.teq"},
                 {"QPAuthentDlg.teq", 240, 240, 10, ""},
                 {"QPLoginForm.teq", 240, 240, 5, ""}};
    for (const auto &p : pages) {
        fresh();
        EXPECT_EQ(read(p.name), 0) << p.name;
        EXPECT_EQ(TEQ_getVersion(), 105) << p.name;
        int16_t w = 0, h = 0;
        TEQ_getMainRawSize(&w, &h);
        EXPECT_EQ(w, p.width) << p.name;
        EXPECT_EQ(h, p.height) << p.name;
        EXPECT_EQ(objects_.size(), p.objects) << p.name;
        // Written in each round, because fresh() empties the RAM disk. It is there for pages
        // without a foreground too, so their 0 comes from the page and not from a missing file.
        ASSERT_TRUE(qpt::writeRamFile("Fgnd.teq", foreground.bytes().data(), foreground.size()));
        EXPECT_EQ(VM_loadLayers(), *p.foreground ? 1 : 0) << p.name;
    }
}

TEST_F(BuiltinPageRead, MsgBoxShowsTheErrorTextAndClosesTheBox) {
    ASSERT_EQ(read("MsgBox.teq"), 0);
    auto viewer = with("FileViewerP");
    EXPECT_EQ(viewer[0], "FileViewerP 10,10 455x295");
    EXPECT_TRUE(holds(viewer, "rp5 co:MessageBoxCO if always")) << show(viewer);
    auto ok = with("IButtonP");
    EXPECT_EQ(ok[0], "IButtonP 10,315 459x35");
    EXPECT_TRUE(holds(ok, "rp1 s:OK if always")) << show(ok);
    // OK writes to the same MessageBoxCO that the viewer above shows.
    EXPECT_TRUE(holds(ok, "ev1 t2 co:MessageBoxCO <- s: if always")) << show(ok);
    // Read as "MsgBox.teq", the jump back to the last page closes the message box (type 44).
    EXPECT_TRUE(holds(ok, "ev1 t44 jump: <- co:@LAST_PAGE if always")) << show(ok);
}

TEST_F(BuiltinPageRead, QPBoxShownWhileVisibleAndClosedByOk) {
    ASSERT_EQ(read("QPBox.teq"), 0);
    EXPECT_EQ(of("XRectangleP").at(0)[0], "XRectangleP 0,0 318x100");
    // White lines along the top and the left edge.
    auto lines = of("XLineP");
    ASSERT_EQ(lines.size(), 2u);
    // The rectangle gives the line's extent: 316x0 is horizontal and 0x98 vertical. Both start at
    // 1,1, one pixel inside the 318x100 box.
    EXPECT_EQ(lines[0][0], "XLineP 1,1 316x0 from 1,1");
    EXPECT_EQ(lines[1][0], "XLineP 1,1 0x98 from 1,1");
    auto ok = with("IButtonP");
    EXPECT_EQ(ok[0], "IButtonP 120,70 80x25");
    EXPECT_TRUE(holds(ok, "ev1 t2 co:QP_QPBox.action <- s:CLOSE if always")) << show(ok);
    auto text = with("FileViewerP");
    EXPECT_EQ(text[0], "FileViewerP 5,15 310x55");
    EXPECT_TRUE(holds(text, "rp5 co:QP_QPBox.message if always")) << show(text);
    // Goes through all five objects: the rectangle, two lines, the button and the text. An object
    // added to this page without the condition would fail here.
    for (const auto &o : objects_)
        EXPECT_TRUE(holds(o, "rp2 s: if co:QP_QPBox.visible op15 s:0"))
            << "every object is hidden while the box is not visible:" << show(o);
}

// Keys write "_KEYEVENT", closing keys "_KEYPADCLOSE"; OK needs a valid entry.
TEST_F(BuiltinPageRead, KeypadKeys) {
    ASSERT_EQ(read("keypad.teq"), 0);
    for (const char *k : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "."}) {
        auto key = with(std::string("rp1 s:") + k + " ");
        EXPECT_TRUE(holds(key, std::string("ev1 t2 co:_KEYEVENT <- s:") + k + " if always"))
            << k << show(key);
    }
    // A null fkey means that no function key is checked for that button. EXIT, ALPHA and OK write
    // to the same _KEYPADCLOSE and differ only in the value: 0, the name of the other pad, or -1.
    const struct {
        const char *caption, *action, *fkey;
    } keys[] = {{"+/-", "ev1 t2 co:_KEYEVENT <- s:plusminus if always", nullptr},
                {"CE", "ev1 t2 co:_KEYEVENT <- s:CE if always", "fkey DELETE"},
                {"<-", "ev1 t2 co:_KEYEVENT <- s:bkspace if always", "fkey BACKSPACE"},
                {"EXIT", "ev1 t2 co:_KEYPADCLOSE <- s:0 if always", "fkey ESC"},
                {"ALPHA", "ev1 t2 co:_KEYPADCLOSE <- s:alphapad.teq if always", nullptr},
                {"OK", "ev1 t2 co:_KEYPADCLOSE <- s:-1 if co:$BS2_ValidEntry op1 s:1", "fkey ENTER"}};
    for (const auto &k : keys) {
        auto key = with(std::string("rp1 s:") + k.caption + " ");
        ASSERT_FALSE(key.empty()) << k.caption;
        EXPECT_TRUE(holds(key, k.action)) << k.caption << show(key);
        if (k.fkey) {
            EXPECT_TRUE(holds(key, k.fkey)) << k.caption << show(key);
        }
    }
    // The 11 digit and point keys and the 6 keys of the table make 17, so a further button without
    // a check would show up here.
    EXPECT_EQ(of("IButtonP").size(), 17u);
    EXPECT_FALSE(with("rp5 co:_KEYPAD_TEXT ").empty());
    EXPECT_FALSE(with("rp5 co:_KEYPAD_MIN ").empty());
    EXPECT_FALSE(with("rp5 co:_KEYPAD_MAX ").empty());
    EXPECT_FALSE(with("rp5 s:Min: ").empty());
    EXPECT_FALSE(with("rp5 s:Max: ").empty());
    EXPECT_FALSE(with("rp5 s:keypad.teq V.1.08 ").empty());
    // The space keeps _KEYPAD_TEXT, _KEYPAD_MIN and _KEYPAD_MAX from matching. One object shows
    // the entry both ways: a plain "co" line, and a "pwco" line for destination types 9 and 10.
    auto entry = with("rp5 co:_KEYPAD ");
    EXPECT_TRUE(
        holds(entry, "rp5 pwco:_KEYPAD if co:_KEYPAD_DEST_TYPE op1 s:9 or co:_KEYPAD_DEST_TYPE op1 s:10"))
        << show(entry);
}

// The event object checks the entry on every redraw: valid unless a numeric entry is no number
// or lies outside the limits.
TEST_F(BuiltinPageRead, KeypadValidatesTheEntry) {
    // Both pads must carry the same check, since the user can switch between them while typing.
    for (const char *page : {"keypad.teq", "alphapad.teq"}) {
        fresh();
        ASSERT_EQ(read(page), 0) << page;
        auto events = of("EventP");
        ASSERT_EQ(events.size(), 1u) << page;
        const auto &e = events[0];
        // Index 1 is the first action after the head line. The flag has to be set to 1 before the
        // other records, which may set it to 0; placed last, it would undo their result.
        EXPECT_EQ(e.at(1), "ev2 t2 co:$BS2_ValidEntry <- s:1 if always") << show(e);
        EXPECT_TRUE(holds(e, "ev2 t21 co:$BS8_KeypadType <- s:UPPER_CASE co:_KEYPAD_FORMAT if always"))
            << show(e);
        const std::string numeric = "(co:$BS8_KeypadType op3 s:STRING and co:$BS8_KeypadType op3 s:MW_STR)";
        // The brackets show the tree: an "and" of two nodes. The first joins the limit test with
        // the two type tests in numeric, the second is a "not" around another "and". The record
        // for the maximum is built alike, with op7 in place of op5.
        EXPECT_TRUE(holds(e, "ev2 t2 co:$BS2_ValidEntry <- s:0 if (co:_KEYPAD_MIN op3 s: and " + numeric +
                                 ") and (not (co:_KEYPAD op14 s: and co:_KEYPAD op5 co:_KEYPAD_MIN))"))
            << show(e);
        EXPECT_TRUE(holds(e, "ev2 t2 co:$BS2_ValidEntry <- s:0 if (co:_KEYPAD_MAX op3 s: and " + numeric +
                                 ") and (not (co:_KEYPAD op14 s: and co:_KEYPAD op7 co:_KEYPAD_MAX))"))
            << show(e);
    }
}

TEST_F(BuiltinPageRead, AlphapadKeysFollowShiftAndSpecialCharacters) {
    ASSERT_EQ(read("alphapad.teq"), 0);
    // Letter and digit keys are 39 x 37.
    auto q = with("rp1 s:Q ");
    EXPECT_EQ(q[0], "IButtonP 8,141 39x37");
    // One key carries both characters. The two actions test _KEYPAD_SPECCHARS against 0 with
    // different operators, and the captions "q" and "!" are chosen by conditions of their own.
    EXPECT_TRUE(holds(q, "ev1 t2 co:_KEYEVENT <- s:q if co:_KEYPAD_SPECCHARS op15 s:0")) << show(q);
    EXPECT_TRUE(holds(q, "ev1 t2 co:_KEYEVENT <- s:! if co:_KEYPAD_SPECCHARS op16 s:0")) << show(q);
    EXPECT_TRUE(holds(q, "rp1 s:q if co:_KEYPAD_SHIFT op1 s:1")) << show(q);
    EXPECT_TRUE(holds(q, "rp1 s:! if co:_KEYPAD_SPECCHARS op16 s:0")) << show(q);
    for (const char *k : {"A", "M", "Z", "P", "L", "1", "0"}) {
        auto key = with(std::string("rp1 s:") + k + " ");
        ASSERT_FALSE(key.empty()) << k;
        // The leading space stops a wider key, such as 139x37, from matching.
        EXPECT_NE(key[0].find(" 39x37"), std::string::npos) << k << show(key);
    }

    // The key is found by its caption "CAPITAL" and shows "abc" or "ABC" for shift states 1 and 2.
    // A press copies $BS2_KeypadShiftNext into _KEYPAD_SHIFT, so the page does not work out the
    // next state itself.
    auto shift = with("rp1 s:CAPITAL ");
    EXPECT_TRUE(holds(shift, "rp1 s:abc if co:_KEYPAD_SHIFT op1 s:1")) << show(shift);
    EXPECT_TRUE(holds(shift, "rp1 s:ABC if co:_KEYPAD_SHIFT op1 s:2")) << show(shift);
    EXPECT_TRUE(holds(shift, "ev1 t2 co:_KEYPAD_SHIFT <- co:$BS2_KeypadShiftNext if always")) << show(shift);
    auto specials = with("rp1 s:#+= ");
    EXPECT_TRUE(holds(specials, "ev1 t19 s: <- co:_KEYPAD_SPECCHARS if always")) << show(specials);

    // One expected line per row, so OK is listed twice. A caption that is not found gives an empty
    // object and fails the check too.
    const struct {
        const char *caption, *line;
    } keys[] = {{"CE", "fkey DELETE"},
                {"<-", "ev1 t2 co:_KEYEVENT <- s:bkspace if always"},
                {"EXIT", "ev1 t2 co:_KEYPADCLOSE <- s:0 if always"},
                {"NUM", "ev1 t2 co:_KEYPADCLOSE <- s:keypad.teq if always"},
                {"OK", "ev1 t2 co:_KEYPADCLOSE <- s:-1 if co:$BS2_ValidEntry op1 s:1"},
                {"OK", "fkey ENTER"}};
    for (const auto &k : keys)
        EXPECT_TRUE(holds(with(std::string("rp1 s:") + k.caption + " "), k.line)) << k.caption;
    EXPECT_FALSE(with("rp5 s:alphapad.teq V.1.09 ").empty());
}

TEST_F(BuiltinPageRead, FileOpenDialog) {
    ASSERT_EQ(read("QPFileOpenDlg.teq"), 0);
    auto list = with("FileViewerP");
    EXPECT_TRUE(holds(list, "rp5 co:QP_FileOpenDlg.fileList if always")) << show(list);
    EXPECT_TRUE(holds(list, "ev3 t7 co:QP_FileOpenDlg.selectedFile <- s: if always")) << show(list);
    // The list carries both repaint types, 12 and 29, and scrollerType 1 or 2 selects between
    // them.
    EXPECT_TRUE(holds(list, "rp12 s: if co:QP_FileOpenDlg.scrollerType op1 s:1")) << show(list);
    EXPECT_TRUE(holds(list, "rp29 s: if co:QP_FileOpenDlg.scrollerType op1 s:2")) << show(list);
    EXPECT_FALSE(with("rp5 co:QP_FileOpenDlg.path ").empty());
    auto name = with("rp5 co:QP_FileOpenDlg.selectedFile ");
    // The edit action of the name field depends on enableEditBox, whereas the fields of the login
    // pages have theirs with "always".
    EXPECT_TRUE(holds(name, "ev1 t3 s: <- s: if co:QP_FileOpenDlg.enableEditBox op16 s:0")) << show(name);
    EXPECT_TRUE(holds(with("rp1 s:OK "), "ev1 t2 co:QP_FileOpenDlg.action <- s:OK if always"));
    EXPECT_TRUE(holds(with("rp1 s:Cancel "), "ev1 t2 co:QP_FileOpenDlg.action <- s:CANCEL if always"));
    EXPECT_FALSE(with("rp5 s:QPFileOpenDlg_5_10 V.1.00 ").empty());
}

TEST_F(BuiltinPageRead, AuthenticationDialog) {
    ASSERT_EQ(read("QPAuthentDlg.teq"), 0);
    for (const char *text : {"Authorization Required", "User name:", "Password:"})
        EXPECT_FALSE(with(std::string("rp5 s:") + text + " ").empty()) << text;
    EXPECT_FALSE(with("rp5 co:QP_AUTH.realm ").empty());
    auto user = with("rp5 co:QP_AUTH.user ");
    EXPECT_TRUE(holds(user, "ev1 t3 s: <- s: if always")) << show(user);
    // The password is looked up as "pwco", operand kind 10. Were the page to show it as a plain
    // "co" operand, nothing would be found and the checks below would fail.
    auto pass = with("rp5 pwco:QP_AUTH.pass ");
    EXPECT_TRUE(holds(pass, "ev1 t3 s: <- s: if always")) << show(pass);
    EXPECT_TRUE(holds(pass, "fkey ENTER=DoLogin")) << show(pass);
    // Login and OK write the same action value 1 and Cancel writes 9. Login tests cancel_en with
    // op1, OK and Cancel with op3, which sets the single button apart from the pair.
    const struct {
        const char *caption, *action, *shown;
    } buttons[] = {{"Login", "s:1", "rp116 s: if co:QP_AUTH.cancel_en op1 s:1"},
                   {"OK", "s:1", "rp116 s: if co:QP_AUTH.cancel_en op3 s:1"},
                   {"Cancel", "s:9", "rp116 s: if co:QP_AUTH.cancel_en op3 s:1"}};
    for (const auto &b : buttons) {
        auto o = with(std::string("rp1 s:") + b.caption + " ");
        EXPECT_TRUE(holds(o, std::string("ev1 t2 co:QP_AUTH.action <- ") + b.action + " if always"))
            << show(o);
        EXPECT_TRUE(holds(o, b.shown)) << show(o);
    }
    // The password field maps ENTER to the name DoLogin, and both buttons answer to that name.
    // Renaming it in one place only would cut the link.
    EXPECT_TRUE(holds(with("rp1 s:Login "), "fkey DoLogin"));
    EXPECT_TRUE(holds(with("rp1 s:OK "), "fkey DoLogin"));
}

TEST_F(BuiltinPageRead, LoginForm) {
    ASSERT_EQ(read("QPLoginForm.teq"), 0);
    EXPECT_FALSE(with("rp5 s:Web-Server Login ").empty());
    EXPECT_FALSE(with("rp5 co:QP_LOGIN.title ").empty());
    auto pwd = with("rp5 pwco:QP_LOGIN.pwd ");
    EXPECT_TRUE(holds(pwd, "ev1 t3 s: <- s: if always")) << show(pwd);
    // The same link as in the authentication dialog: ENTER in this field leads to the button that
    // carries "fkey DoLogin".
    EXPECT_TRUE(holds(pwd, "fkey ENTER=DoLogin")) << show(pwd);
    auto login = with("rp1 s:Login ");
    EXPECT_TRUE(holds(login, "ev1 t2 co:QP_LOGIN.action <- s:login.cgi?pwd= if always")) << show(login);
    EXPECT_TRUE(holds(login, "fkey DoLogin")) << show(login);
}

// The committed arrays are what the generator writes now: a change to the pages is made in
// tools/mkbuiltin and the arrays regenerated, never edited by hand.
TEST_F(BuiltinPages, GeneratedArraysMatchTheGenerator) {
    // Only the build knows where the generator lies. Without the variable the test is skipped and
    // does not fail, so the program can still be started by hand.
    const char *binary = std::getenv("QP_BINARY_DIR");
    if (binary == nullptr) GTEST_SKIP() << "run through ctest, which names the build folder in QP_BINARY_DIR";
    const std::string generator = std::string(binary) + "/tools/mkbuiltin/mkbuiltin";
    ASSERT_EQ(access(generator.c_str(), X_OK), 0) << generator << " is built with the project";
    // The generator writes into the test folder, so the committed file is compared and never
    // overwritten.
    const std::string out = qpt::testDir() + "/builtin_pages_data.cpp";
    ASSERT_EQ(std::system(("'" + generator + "' '" + out + "'").c_str()), 0);
    const std::string committed = qpt::readFile(qpt::sourceDir() + "/foundation/builtin_pages_data.cpp");
    // Two empty strings would compare equal, so an empty read of the committed file has to fail
    // before the comparison.
    ASSERT_FALSE(committed.empty());
    // Compared inside EXPECT_TRUE so that a difference prints the advice below and not both files
    // in full.
    EXPECT_TRUE(qpt::readFile(out) == committed)
        << "foundation/builtin_pages_data.cpp differs from the generator's output; regenerate it "
           "(the command is at the top of the file)";
}

} // namespace
