// CODESYS V2 built-in dialogs appended to converted pages: the dialogs that the CODESYS runtime
// would open for "INTERN" commands (user level, password, language, watch lists) and the alarm
// message dialog, each a group hidden until its command clears the hide container.
//
// The access levels these dialogs switch are checked here, in the viewer: the controller does
// not check them, so they are no security boundary. The level passwords are read from the
// controller for the check; they are compared in place and never copied into a container, and
// the typed passwords are emptied after every check.
#include "codesys/cds2_dialogs.h"

#include "codesys/cds2.h"
#include "codesys/cds2_alarms.h"
#include "codesys/cds2_client.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/strings.h"
#include "values/containers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

unsigned g_requested = 0; // CDS2_Dialog bits of the page being converted

constexpr int kPageStart = 4;
constexpr int kEqual = 1;
constexpr uint8_t kButtonGrey[3] = {200, 200, 200}, kWhite[3] = {255, 255, 255}, kBlack[3] = {0, 0, 0},
                  kRed[3] = {255, 0, 0}, kTitleBlue[3] = {0, 64, 128}, kPanel[3] = {230, 230, 230};


// The dialog being appended.
struct Dialog {
    int x, y, w, h;
    char hide[48];
    TEQ_EmitRecord *record; // the element record the objects are written from
    TEQ_EmitRecord base;    // fresh state of each object: the dialog number, hidden with the dialog
};
Dialog g_dialog;

// A fresh object at (x, y) inside the dialog.
TEQ_EmitRecord &object(int x, int y, int w, int h) {
    TEQ_EmitRecord &r = *g_dialog.record;
    r = g_dialog.base;
    r.x = int16_t(g_dialog.x + x), r.y = int16_t(g_dialog.y + y);
    r.width = int16_t(w), r.height = int16_t(h);
    return r;
}

void setInterior(TEQ_EmitRecord &r, bool inside, bool outline) {
    r.flags &= ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK);
    if (inside) r.flags |= 1u;
    if (outline) r.flags |= 1u << 2;
}

void colour(uint8_t (&to)[3], const uint8_t (&from)[3]) {
    std::memcpy(to, from, 3);
}

// An action list entry of a button.
TEQ_ElementAction write(int destinationKind, const char *destination, int sourceKind, const char *source) {
    TEQ_ElementAction a{};
    a.kind = TEQ_ACTION_WRITE;
    a.destinationKind = destinationKind;
    STR_copy(a.destination, destination, sizeof a.destination);
    a.sourceKind = sourceKind;
    STR_copy(a.source, source, sizeof a.source);
    a.event = MOUSE_UP;
    return a;
}

// A button with a language text; its actions are a list, or records a writer emits.
void button(int x, int y, int w, const char *text, const TEQ_ElementAction *actions, int count,
            TEQ_SpecialWriter special = nullptr) {
    TEQ_EmitRecord &b = object(x, y, w, 24);
    setInterior(b, true, true);
    colour(b.fill, kButtonGrey);
    b.textKind1 = SRC_KIND_LANG;
    STR_copy(b.text1, text, sizeof b.text1);
    b.alignment = 3;
    b.actions = actions;
    b.actionCount = count;
    if (special) {
        b.specialActions = special;
        b.specialActionCount = 1;
    }
    b.flags |= TEQ_F_INPUT;
    CODESYSTEQWRITER_emitButton(&b);
}

void cancelButton(int x, int y, int w) {
    static TEQ_ElementAction actions[4];
    int n = 0;
    actions[n++] = write(SRC_KIND_CO, g_dialog.hide, SRC_KIND_STRING, "1");
    // Typed passwords do not outlive the dialog.
    if (STR_equal(g_dialog.hide, "$BS12_HideChangeLevelDlg")) {
        actions[n++] = write(SRC_KIND_CO, "$BS32_tmpChgLvlPwd", SRC_KIND_STRING, "");
    } else if (STR_equal(g_dialog.hide, "$BS12_HideChangePwdDlg")) {
        for (const char *c : {"$BS32_tmpChgPwdOldPwd", "$BS32_tmpChgPwdNewPwd", "$BS32_tmpChgPwdNewPwd2"})
            actions[n++] = write(SRC_KIND_CO, c, SRC_KIND_STRING, "");
    } else if (STR_equal(g_dialog.hide, "$BS12_HideChangeLangDlg")) {
        actions[0] = write(SRC_KIND_CO, "$BS12_tmpLanguageIndex", SRC_KIND_CO, "$BS12_tmpLanguageLastIndex");
        actions[n++] = write(SRC_KIND_CO, g_dialog.hide, SRC_KIND_STRING, "1");
    }
    button(x, y, w, "Cancel", actions, n);
}

void label(int x, int y, const char *text) {
    TEQ_EmitRecord &l = object(x, y, 160, 24);
    setInterior(l, false, false);
    l.textKind1 = SRC_KIND_LANG;
    STR_copy(l.text1, text, sizeof l.text1);
    l.alignment = 1;
    CODESYSTEQWRITER_emitTextfield(&l);
}

// An input field on a container; hidden input for passwords.
void input(int x, int y, int w, const char *container, bool hidden) {
    TEQ_EmitRecord &f = object(x, y, w, 24);
    setInterior(f, true, true);
    colour(f.fill, kWhite);
    f.textKind1 = SRC_KIND_CO;
    STR_copy(f.text1, container, sizeof f.text1);
    f.flags = (f.flags & ~uint32_t(TEQ_F_TEXT_INPUT_MASK)) | ((hidden ? 2u : 1u) << TEQ_F_TEXT_INPUT_SHIFT);
    f.flags |= TEQ_F_INPUT;
    f.alignment = 1;
    CODESYSTEQWRITER_emitTextfield(&f);
}

// A red text shown while its container is not "1" (and the dialog is open).
void errorText(int x, int y, const char *text, const char *container) {
    TEQ_EmitRecord &e = object(x, y, 160, 24);
    setInterior(e, false, false);
    e.textKind1 = SRC_KIND_LANG;
    STR_copy(e.text1, text, sizeof e.text1);
    colour(e.font, kRed);
    e.flags |= TEQ_F_FONT_COLOUR;
    e.alignment = 1;
    static CDS2_Token token;
    static char name[48];
    STR_copy(name, container, sizeof name);
    token = {CDS2_TOK_CONTAINER, name};
    e.invisible = CDS2_TokenList{1, &token, 0};
    CODESYSTEQWRITER_emitTextfield(&e);
}

void dropdown(int x, int y, const char *container, const char *entries) {
    TEQ_EmitRecord &d = object(x, y, 140, 24);
    setInterior(d, true, true);
    colour(d.fill, kWhite);
    d.textKind1 = SRC_KIND_CO;
    STR_copy(d.text1, container, sizeof d.text1);
    STR_copy(d.text2, entries, sizeof d.text2);
    d.flags |= TEQ_F_INPUT;
    CODESYSTEQWRITER_emitDropdown(&d);
}

// ---- The level password checks -----------------------------------------------------------------

// The passwords of the eight levels are process values of fixed names, so that each is polled;
// "$BS24_lvlok[k]" says whether the typed text is level k's password (or level k has none, " "),
// and the level chosen picks its entry by name. No password is ever copied into a container.
std::string levelPassword(int level) {
    return CDS2_format("currentpasswords[%d]", level);
}

// tmp0 := 1 when the typed password is the chosen level's. 2 + 3 x 8 records.
int passwordCheck(const char *typed) {
    for (int k = 0; k < 8; k++) {
        const std::string ok = CDS2_format("$BS24_lvlok[%d]", k), password = levelPassword(k);
        CODESYSTEQWRITER_emitWriteAction("0", SRC_KIND_STRING, ok.c_str(), SRC_KIND_CO, MOUSE_UP);
        CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, ok.c_str(), SRC_KIND_CO, typed,
                                              SRC_KIND_CO, password.c_str(), SRC_KIND_PPO, MOUSE_UP);
        CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, ok.c_str(), SRC_KIND_CO,
                                              password.c_str(), SRC_KIND_PPO, " ", SRC_KIND_STRING, MOUSE_UP);
    }
    CODESYSTEQWRITER_emitWriteAction("0", SRC_KIND_STRING, "$BS24_tmp0", SRC_KIND_CO, MOUSE_UP);
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, "$BS24_tmp0", SRC_KIND_CO,
                                          "$BS24_lvlok[@CO_$BS12_tmpUserLvl@]", SRC_KIND_CO, "1",
                                          SRC_KIND_STRING, MOUSE_UP);
    return 2 + 3 * 8;
}

// The chosen level's password := the new one when "$BS24_tmp1" is "1". 9 + 8 records.
int setPassword(const char *text) {
    for (int k = 0; k < 8; k++)
        CODESYSTEQWRITER_emitWriteAction("0", SRC_KIND_STRING, CDS2_format("$BS24_pwset[%d]", k).c_str(),
                                         SRC_KIND_CO, MOUSE_UP);
    CODESYSTEQWRITER_emitWriteAction("$BS24_tmp1", SRC_KIND_CO, "$BS24_pwset[@CO_$BS12_tmpUserLvl@]",
                                     SRC_KIND_CO, MOUSE_UP);
    for (int k = 0; k < 8; k++)
        CODESYSTEQWRITER_emitConditionalWrite(kEqual, text, SRC_KIND_CO, levelPassword(k).c_str(),
                                              SRC_KIND_PWPPO, CDS2_format("$BS24_pwset[%d]", k).c_str(),
                                              SRC_KIND_CO, "1", SRC_KIND_STRING, MOUSE_UP);
    return 17;
}

int userLevelOk(void *) {
    int n = passwordCheck("$BS32_tmpChgLvlPwd");
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "$BS12_tmpUserLvl", SRC_KIND_CO, "currentuserlevel",
                                          SRC_KIND_PPO, "$BS24_tmp0", SRC_KIND_CO, "1", SRC_KIND_STRING,
                                          MOUSE_UP);
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "0", SRC_KIND_STRING, "$BS12_wrongPWD", SRC_KIND_CO,
                                          "$BS24_tmp0", SRC_KIND_CO, "0", SRC_KIND_STRING, MOUSE_UP);
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, "$BS12_HideChangeLevelDlg",
                                          SRC_KIND_CO, "$BS24_tmp0", SRC_KIND_CO, "1", SRC_KIND_STRING,
                                          MOUSE_UP);
    // The typed password is not kept once it was checked.
    CODESYSTEQWRITER_emitWriteAction("", SRC_KIND_STRING, "$BS32_tmpChgLvlPwd", SRC_KIND_CO, MOUSE_UP);
    return n + 4;
}

int passwordOk(void *) {
    CODESYSTEQWRITER_emitWriteAction("0", SRC_KIND_STRING, "$BS24_tmp1", SRC_KIND_CO, MOUSE_UP);
    int n = 1 + passwordCheck("$BS32_tmpChgPwdOldPwd");
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, "$BS24_tmp1", SRC_KIND_CO,
                                          "$BS32_tmpChgPwdNewPwd", SRC_KIND_CO, "$BS32_tmpChgPwdNewPwd2",
                                          SRC_KIND_CO, MOUSE_UP);
    // A wrong old password voids the confirmation.
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "0", SRC_KIND_STRING, "$BS24_tmp1", SRC_KIND_CO,
                                          "$BS24_tmp0", SRC_KIND_CO, "0", SRC_KIND_STRING, MOUSE_UP);
    n += 2 + setPassword("$BS32_tmpChgPwdNewPwd");
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "0", SRC_KIND_STRING, "$BS12_wrongPWD", SRC_KIND_CO,
                                          "$BS24_tmp0", SRC_KIND_CO, "0", SRC_KIND_STRING, MOUSE_UP);
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, "$BS12_wrongPWD", SRC_KIND_CO,
                                          "$BS24_tmp0", SRC_KIND_CO, "1", SRC_KIND_STRING, MOUSE_UP);
    // wrongPWD2 := 0 when the old password was right but the confirmation differs, then 1 when
    // the change went through.
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "0", SRC_KIND_STRING, "$BS12_wrongPWD2", SRC_KIND_CO,
                                          "$BS24_tmp0", SRC_KIND_CO, "1", SRC_KIND_STRING, MOUSE_UP);
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, "$BS12_wrongPWD2", SRC_KIND_CO,
                                          "$BS24_tmp1", SRC_KIND_CO, "1", SRC_KIND_STRING, MOUSE_UP);
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "1", SRC_KIND_STRING, "$BS12_HideChangePwdDlg", SRC_KIND_CO,
                                          "$BS24_tmp1", SRC_KIND_CO, "1", SRC_KIND_STRING, MOUSE_UP);
    for (const char *c : {"$BS32_tmpChgPwdOldPwd", "$BS32_tmpChgPwdNewPwd", "$BS32_tmpChgPwdNewPwd2"})
        CODESYSTEQWRITER_emitWriteAction("", SRC_KIND_STRING, c, SRC_KIND_CO, MOUSE_UP);
    return n + 8;
}

// The level passwords are polled (each is named by an action) without being copied anywhere;
// the level shown starts at the user's current level.
void levelStart(const char *init) {
    CO_writeValue("$BS12_tmpUserLvl", "0");
    if (!CODESYSTEQWRITER_emitEventP(11, g_dialog.x, g_dialog.y, 0)) return;
    CODESYSTEQWRITER_emitValueInit(init, "1");
    CODESYSTEQWRITER_emitConditionalWrite(kEqual, "currentuserlevel", SRC_KIND_PPO, "$BS12_tmpUserLvl",
                                          SRC_KIND_CO, init, SRC_KIND_CO, "1", SRC_KIND_STRING, kPageStart);
    for (int level = 0; level < 8; level++)
        CODESYSTEQWRITER_emitConditionalWrite(kEqual, "", SRC_KIND_STRING, "$BS40_dummy", SRC_KIND_CO,
                                              levelPassword(level).c_str(), SRC_KIND_PPO, "", SRC_KIND_STRING,
                                              kPageStart);
    CODESYSTEQWRITER_emitValueInit("$BS40_dummy", "");
    CODESYSTEQWRITER_endActions();
}

constexpr const char *kLevels = "Level 0\\nLevel 1\\nLevel 2\\nLevel 3\\nLevel 4\\nLevel 5\\nLevel 6\\nLevel 7";

// ---- The dialogs ----------------------------------------------------------------------------------

void userLevelDialog(TEQ_EmitRecord *rec) {
    CDS2_dialogFrame(rec, 180, 170, "$BS12_HideChangeLevelDlg", 13);
    CDS2_dialogTitle(rec, "User Level");
    levelStart("$BS12_changeleveldlg_init");
    button(10, 135, 70, "OK", nullptr, 0, userLevelOk);
    cancelButton(95, 135, 70);
    input(20, 85, 140, "$BS32_tmpChgLvlPwd", true);
    dropdown(20, 35, "$BS12_tmpUserLvl", kLevels);
    label(10, 60, "Password:");
    errorText(25, 110, "wrong password", "$BS12_wrongPWD");
    CDS2_dialogEnd(rec);
}

void passwordDialog(TEQ_EmitRecord *rec) {
    CDS2_dialogFrame(rec, 180, 280, "$BS12_HideChangePwdDlg", 12);
    CDS2_dialogTitle(rec, "Change Password");
    levelStart("$BS12_changepwddlg_init");
    dropdown(20, 30, "$BS12_tmpUserLvl", kLevels);
    label(10, 56, "Old password:");
    input(20, 78, 140, "$BS32_tmpChgPwdOldPwd", true);
    label(10, 104, "New password:");
    input(20, 126, 140, "$BS32_tmpChgPwdNewPwd", true);
    label(10, 152, "Confirm password:");
    input(20, 174, 140, "$BS32_tmpChgPwdNewPwd2", true);
    errorText(25, 200, "wrong password", "$BS12_wrongPWD");
    errorText(25, 220, "wrong password", "$BS12_wrongPWD2");
    button(10, 248, 70, "OK", nullptr, 0, passwordOk);
    cancelButton(95, 248, 70);
    CDS2_dialogEnd(rec);
}

// The language chosen by its index in the project's list, as a file name and a name.
int languageOk(void *) {
    const CDS_Session *s = CDS_session();
    int n = 0;
    for (int i = 0; s && i < s->languages.count; i++) {
        char name[CDS_NAME_SIZE];
        STR_copy(name, static_cast<const char *>(SLIST_dataAt(&s->languages, i)), sizeof name);
        if (char *dot = const_cast<char *>(STR_endsWithNoCase(name, ".csv"))) *dot = 0;
        CODESYSTEQWRITER_emitConditionalWrite(kEqual, name, SRC_KIND_STRING, "$BS32_tmpLanguage", SRC_KIND_CO,
                                              "$BS12_tmpLanguageIndex", SRC_KIND_CO,
                                              CDS2_format("%d", i).c_str(), SRC_KIND_STRING, MOUSE_UP);
        n++;
    }
    CODESYSTEQWRITER_emitWriteAction("$BS32_tmpLanguage", SRC_KIND_CO, "$BS24_tmp0", SRC_KIND_CO, MOUSE_UP);
    CODESYSTEQWRITER_emitAppend(".csv", SRC_KIND_STRING, "$BS24_tmp0", SRC_KIND_CO, MOUSE_UP);
    CODESYSTEQWRITER_emitWriteAction("$BS24_tmp0", SRC_KIND_CO, "@LANGUAGE", SRC_KIND_CO, MOUSE_UP);
    CODESYSTEQWRITER_emitWriteAction("1", SRC_KIND_STRING, "$BS12_HideChangeLangDlg", SRC_KIND_CO, MOUSE_UP);
    CODESYSTEQWRITER_emitWriteAction("$BS12_tmpLanguageIndex", SRC_KIND_CO, "$BS12_tmpLanguageLastIndex",
                                     SRC_KIND_CO, MOUSE_UP);
    n += 5;
    if (s && (s->flags & CDS_F_LANGUAGE)) {
        CODESYSTEQWRITER_emitWriteAction("$BS32_tmpLanguage", SRC_KIND_CO, "currentlanguage", SRC_KIND_PPO,
                                         MOUSE_UP);
        n++;
    }
    return n;
}

void languageDialog(TEQ_EmitRecord *rec) {
    CDS2_dialogFrame(rec, 180, 110, "$BS12_HideChangeLangDlg", 14);
    CDS2_dialogTitle(rec, "Language");
    std::string entries;
    const CDS_Session *s = CDS_session();
    for (int i = 0; s && i < s->languages.count; i++) {
        std::string name = static_cast<const char *>(SLIST_dataAt(&s->languages, i));
        if (STR_endsWithNoCase(name.c_str(), ".csv")) name.resize(name.size() - 4);
        if (i) entries += "\\n";
        entries += name;
    }
    dropdown(20, 35, "$BS12_tmpLanguageIndex", entries.c_str());
    button(10, 75, 70, "OK", nullptr, 0, languageOk);
    cancelButton(95, 75, 70);
    CDS2_dialogEnd(rec);
}

void watchListDialog(TEQ_EmitRecord *rec, bool save) {
    constexpr int w = 320, h = 180;
    const char *hide = save ? "$BS12_HideSaveFileDlg" : "$BS12_HideOpenFileDlg";
    CDS2_dialogFrame(rec, w, h, hide, 15);
    CDS2_dialogTitle(rec, save ? "Save Watchlist (*.wtc)" : "Open Watchlist (*.wtc)");
    TEQ_EmitRecord &list = object(10, 30, w - 20, h - 65);
    setInterior(list, true, true);
    colour(list.fill, kWhite);
    colour(list.frameColour, kBlack);
    list.textKind1 = SRC_KIND_STRING;
    STR_copy(list.text1, "RA://_dirlist_", sizeof list.text1);
    STR_copy(list.format, "$BS64_filename", sizeof list.format);
    list.flags |= TEQ_F_INPUT;
    CODESYSTEQWRITER_emitFileviewer(&list);
    input(10, h - 30, 160, "$BS64_filename", false);
    static TEQ_ElementAction ok[2];
    ok[0] = write(SRC_KIND_CO, "QP_CDS_watch", SRC_KIND_STRING, save ? "SAVEWATCH" : "LOADWATCH");
    ok[1] = write(SRC_KIND_CO, hide, SRC_KIND_STRING, "1");
    button(180, h - 30, 60, "OK", ok, 2);
    cancelButton(250, h - 30, 60);
    CDS2_dialogEnd(rec);
}

void alarmDialog(TEQ_EmitRecord *rec) {
    CDS2_appendAlarmDialog(rec);
}

void openWatchList(TEQ_EmitRecord *rec) {
    watchListDialog(rec, false);
}
void saveWatchList(TEQ_EmitRecord *rec) {
    watchListDialog(rec, true);
}

struct DialogEntry {
    unsigned bit;
    void (*append)(TEQ_EmitRecord *);
};
// In the order the page gets them.
constexpr DialogEntry kDialogs[] = {
    {CDS2_DIALOG_USER_LEVEL, userLevelDialog}, {CDS2_DIALOG_PASSWORD, passwordDialog},
    {CDS2_DIALOG_LANGUAGE, languageDialog},    {CDS2_DIALOG_ALARM_MESSAGE, alarmDialog},
    {CDS2_DIALOG_OPEN_WATCH, openWatchList},   {CDS2_DIALOG_SAVE_WATCH, saveWatchList},
};

// A record as a page's first element gets it.
void freshRecord(TEQ_EmitRecord *r) {
    std::memset(r, 0, sizeof *r);
    r->fontSize = 12;
    r->lineWidth = 1;
    STR_copy(r->fontName, "Arial", sizeof r->fontName);
    r->typeCode = -1;
}

} // namespace

void CDS2_requestDialog(unsigned dialog) {
    g_requested |= dialog;
}

unsigned CDS2_requestedDialogs() {
    return g_requested;
}

void CDS2_dialogFrame(TEQ_EmitRecord *rec, int w, int h, const char *hide, int number) {
    int16_t vw = 0, vh = 0;
    CODESYSTEQWRITER_getViewSize(&vw, &vh);
    g_dialog.record = rec;
    g_dialog.w = w, g_dialog.h = h;
    if (vw < w || vh < h) {
        CODESYSTEQWRITER_setViewSize(int16_t(std::max<int>(vw, w)), int16_t(std::max<int>(vh, h)));
        g_dialog.x = g_dialog.y = 0;
        CODESYSTEQWRITER_getViewSize(&vw, &vh);
    } else {
        g_dialog.x = (vw - w) / 2, g_dialog.y = (vh - h) / 2;
    }
    STR_copy(g_dialog.hide, hide, sizeof g_dialog.hide);
    freshRecord(&g_dialog.base);
    g_dialog.base.extraHeader = uint8_t(number);
    g_dialog.base.flags |= TEQ_F_NO_DEFAULT_ACTION;
    // Every object of the dialog is hidden while its hide container is "1".
    TEQ_RecordCondition &v = g_dialog.base.visibilityCondition;
    v.op = kEqual;
    v.leftKind = SRC_KIND_CO;
    STR_copy(v.left, hide, sizeof v.left);
    v.rightKind = SRC_KIND_STRING;
    STR_copy(v.right, "1", sizeof v.right);
    CODESYSTEQWRITER_emitText(0, 0, "");
    CODESYSTEQWRITER_emitGroupStart(1);
    // Over the whole view, so that nothing beneath the open dialog takes a click.
    TEQ_EmitRecord &cover = *rec;
    cover = g_dialog.base;
    cover.x = cover.y = 0;
    cover.width = vw, cover.height = vh;
    setInterior(cover, false, false);
    cover.flags |= TEQ_F_INPUT;
    CODESYSTEQWRITER_emitRectangle(&cover);
    if (CODESYSTEQWRITER_emitEventP(1, g_dialog.x, g_dialog.y, number)) {
        CODESYSTEQWRITER_emitValueInit(hide, "1"); // every dialog starts hidden
        CODESYSTEQWRITER_endActions();
    }
}

void CDS2_dialogTitle(TEQ_EmitRecord *rec, const char *title) {
    g_dialog.record = rec;
    TEQ_EmitRecord &panel = object(0, 0, g_dialog.w, g_dialog.h);
    setInterior(panel, true, true);
    panel.lineWidth = 2;
    colour(panel.fill, kPanel);
    CODESYSTEQWRITER_emitRectangle(&panel);
    TEQ_EmitRecord &bar = object(2, 2, g_dialog.w - 4, 22);
    setInterior(bar, true, true);
    colour(bar.fill, kTitleBlue);
    colour(bar.frameColour, kWhite);
    colour(bar.font, kWhite);
    bar.flags |= TEQ_F_FONT_COLOUR | TEQ_F_FONT_STYLE;
    bar.fontStyle = 1;
    bar.alignment = 3;
    bar.textKind1 = SRC_KIND_LANG;
    STR_copy(bar.text1, title, sizeof bar.text1);
    CODESYSTEQWRITER_emitTextfield(&bar);
}

void CDS2_dialogEnd(TEQ_EmitRecord *rec) {
    CODESYSTEQWRITER_emitGroupEnd(1);
    if (rec) rec->extraHeader = 0;
    g_dialog.base.extraHeader = 0;
}

// The alarm message dialog's parts that are common to all dialogs, for codesys/cds2_alarm_table.cpp.
void CDS2_dialogButton(int x, int y, int w, const char *text, const TEQ_ElementAction *actions, int count) {
    button(x, y, w, text, actions, count);
}

TEQ_EmitRecord *CDS2_dialogObject(int x, int y, int w, int h) {
    return &object(x, y, w, h);
}

void CDS2_dialogSize(int *x, int *y, int *w, int *h) {
    *x = g_dialog.x, *y = g_dialog.y, *w = g_dialog.w, *h = g_dialog.h;
}

int CDS2_appendDialogs() {
    CDS_Work *work = CDS_work();
    static TEQ_EmitRecord spare;
    TEQ_EmitRecord *rec = work ? &work->record : &spare;
    const unsigned requested = CDS2_requestedDialogs();
    for (const DialogEntry &d : kDialogs) {
        if (!(requested & d.bit)) continue;
        freshRecord(rec);
        d.append(rec);
    }
    g_requested = 0;
    return CODESYSTEQWRITER_closeTeq();
}
