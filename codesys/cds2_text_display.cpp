// CODESYS V2 texts of elements: text sources, formats, dynamic texts, language keys and value
// formats.
#include "codesys/cds2_text_display.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_expressions.h"
#include "codesys/cds2_import.h"
#include "codesys/teq_writer.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/log.h"
#include "foundation/strings.h"

#include <cstdio>
#include <cstring>

namespace {

// Fills the text fields of the current emit record from an element's text settings. The functions
// share that record and the current element, so their order matters: CDS2_textDisplayExpression
// sets the source kind and dynamicTextMode, CDS_textDisplay reads both while it places the text as
// source or format, and CDS2_chooseFormat then looks for "%s" in the resulting format.
// CDS2_cellText prepares the record itself and calls CDS_textDisplay for dynamic texts. Language
// keys take precedence over literal texts, and over dynamic ones where the element has a text id.
constexpr int kEnumeration = 33;
// Type codes matched in CDS2_chooseFormat; a code outside this set leaves valueKind as it was.
constexpr int kTypeBool = 0, kTypeTime = 7, kTypeEnum = 10, kTypeDate = 18, kTypeTimeOfDay = 19,
              kTypeDateAndTime = 20;

// Null as long as there is no work area, so callers test the result before touching a field.
TEQ_EmitRecord *record() {
    CDS_Work *w = CDS_work();
    return w ? &w->record : nullptr;
}

bool hasInput(const TEQ_EmitRecord *r) {
    return (r->flags & TEQ_F_TEXT_INPUT_MASK) != 0;
}

// The kind that a text display sets: the second one of a picture.
int32_t &shownKind(TEQ_EmitRecord *r) {
    // With a file in the first slot the text has to use the second, or the picture would be lost.
    // The reference lets callers both test and set the slot.
    return r->textKind1 == SRC_KIND_FILE ? r->textKind2 : r->textKind1;
}

// The language key of an element's text: the visualisation's name, '.', the text id.
void languageKey(char *out, int size, int id) {
    // Example: visualisation "MAIN" and id 12 give "MAIN.12"; without a session the part before
    // the dot is empty.
    const CDS_Session *s = CDS_session();
    std::snprintf(out, size_t(size), "%s.%d", s ? s->currentVisu : "", id);
}

// A dynamic text: "%<PREFIX>" looked up with the element's value.
void dynamicText(TEQ_EmitRecord *r, const char *text) {
    // Expects the variable or constant in r->text1 and a settled dynamicTextMode, as both go into
    // the key.
    const CDS2_Element *e = CDS2_element();
    const char *open = std::strstr(text, "%<");
    const char *close = open ? std::strchr(open + 2, '>') : nullptr;
    if (!close) return;
    char prefix[128];
    // The 2 skips "%<"; a prefix over 127 characters is cut so that its terminator fits.
    const int n = int(close - open - 2) < int(sizeof prefix) - 1 ? int(close - open - 2) : int(sizeof prefix) - 1;
    std::memcpy(prefix, open + 2, size_t(n));
    prefix[n] = 0;
    // An '@' in the prefix switches the embedded value reference to '#' delimiters, which keeps
    // the two apart.
    const bool hash = std::strchr(prefix, '@') != nullptr;
    STR_toUpper(prefix);
    // Saved because text1 is about to receive the key, while an input needs the variable back at
    // the end.
    char variable[CDS2_TEXT_SIZE];
    STR_copy(variable, r->text1, sizeof variable);
    char key[CDS2_TEXT_SIZE];
    // Mode 2 reads the container filled by the text-display event, mode 1 puts the constant
    // straight into the key, any other mode looks the variable up. With prefix "ERR", constant 5
    // gives "ERR.5" and variable "nState" gives "ERR.@PPO_nState@".
    if (e->dynamicTextMode == 2) {
        char container[48];
        std::snprintf(container, sizeof container, "$BS64_textDispRes.%d", r->objectIndex2);
        std::snprintf(key, sizeof key, hash ? "%s.#CO_%s#" : "%s.@CO_%s@", prefix, container);
    } else if (e->dynamicTextMode == 1) {
        std::snprintf(key, sizeof key, "%s.%.1900s", prefix, variable);
    } else {
        std::snprintf(key, sizeof key, hash ? "%s.#PPO_%.1900s#" : "%s.@PPO_%.1900s@", prefix, variable);
    }
    shownKind(r) = SRC_KIND_LANG;
    STR_copy(r->text1, key, sizeof r->text1);
    // The dynamic part becomes "%s" and the text around it stays: "State: %<ERR> !" turns into
    // "State: %s !".
    std::snprintf(r->format, sizeof r->format, "%.*s%%s%s", int(open - text), text, close + 1);
    if (!hasInput(r)) return;
    // An input shows the resolved text and edits the variable.
    r->formatKind = SRC_KIND_LANG;
    // With other text around the "%s", the lookup moves into the format itself, as "@HTML_ERR.5@"
    // for the key "ERR.5", because text1 goes back to the variable.
    if (!STR_equal(r->format, "%s")) {
        char html[CDS2_TEXT_SIZE + 16];
        std::snprintf(html, sizeof html, "@HTML_%s@", key);
        STR_replace(r->format, "%s", html, sizeof r->format);
    }
    STR_copy(r->text1, variable, sizeof r->text1);
}

} // namespace

// Decodes in place, so the text must sit in a buffer of CDS2_TEXT_SIZE; null is handed back.
// Entities come first because a pair of ampersands written as entities shows up as "&&" only
// afterwards.
char *CDS2_decodeText(char *text) {
    if (!text) return text;
    STR_decodeEntities(text);
    CDS2_unescapeText(text);
    // Repeated until nothing is replaced, since one pass can leave a new pair: "&&&&" ends as "&".
    while (STR_replace(text, "&&", "&", CDS2_TEXT_SIZE)) {
    }
    return text;
}

// Uses up the token list: once there is a record, every branch ends with the list emptied, so no
// tokens are left for a later call.
void CDS2_textDisplayExpression() {
    TEQ_EmitRecord *r = record();
    CDS2_Element *e = CDS2_element();
    if (!r) return;
    CDS2_TokenList &l = e->lists[CDS2_L_TEXT_DISPLAY];
    // Makes one token the text source. Constants, negative ones included, get mode 1 so that
    // dynamicText writes them into the key instead of looking them up.
    auto single = [&](const CDS2_Token &t) {
        shownKind(r) = CDS_mapEventKind(t.kind);
        STR_copy(r->text1, t.text, sizeof r->text1);
        e->dynamicTextMode = t.kind == CDS2_TOK_CONST || t.kind == CDS2_TOK_NEG_CONST ? 1 : 0;
    };
    if (l.count == 1) {
        single(l.tokens[0]);
    } else if (l.count > 1 && CDS2_actionCount(&l) > 0) {
        // The object index keeps the results of different elements apart. dynamicText builds the
        // same name in mode 2, so both formats must stay alike.
        char container[48];
        std::snprintf(container, sizeof container, "$BS64_textDispRes.%d", r->objectIndex2);
        // A negative position is raised to 0 for the event object; an element at x -5 gets its
        // event at 0.
        if (CODESYSTEQWRITER_emitEventP(CDS2_actionCount(&l), r->x < 0 ? 0 : r->x, r->y < 0 ? 0 : r->y, r->extraHeader)) {
            CODESYSTEQWRITER_emitExpression(&l, container, SRC_KIND_CO, REPAINT, 1);
            CODESYSTEQWRITER_endActions();
        }
        shownKind(r) = SRC_KIND_CO;
        r->text1[0] = 0;
        e->dynamicTextMode = 2;
    } else if (l.count == 2) {
        // Two tokens without an action cannot be computed, so they are logged and the first one
        // alone is used. The limit of 250 characters each keeps both texts within the line.
        char line[600];
        std::snprintf(line, sizeof line, "%d:'%.250s', %d:'%.250s'", l.tokens[0].kind, l.tokens[0].text,
                      l.tokens[1].kind, l.tokens[1].text);
        LOG_printStr(0, "Unknown expr in text-display [%s]\n", line);
        single(l.tokens[0]);
    } else if (l.count > 2) {
        LOG_printStr(0, "%s", "Unknown expr in text-display\n");
        l = CDS2_TokenList{};
    } else if (shownKind(r) == 0) {
        // With no tokens and no kind set, the variable kind makes CDS_textDisplay take its text as
        // a format and not as the text itself.
        shownKind(r) = SRC_KIND_PPO;
    }
    l = CDS2_TokenList{};
}

void CDS_textDisplay(const char *text) {
    TEQ_EmitRecord *r = record();
    const CDS2_Element *e = CDS2_element();
    const CDS_Session *s = CDS_session();
    if (!r || !text) return;
    const bool percentT = std::strstr(text, "%t") != nullptr;
    switch (r->textKind1) {
    case 0:
        r->textKind1 = SRC_KIND_STRING;
        // A text with "%t" has a conversion to fill, so it becomes the format even though there is
        // no variable.
        if (percentT) STR_copy(r->format, text, sizeof r->format);
        else STR_copy(r->text1, text, sizeof r->text1);
        break;
    case SRC_KIND_PPO:
    case SRC_KIND_CO:
        if (r->typeCode == kTypeTimeOfDay && percentT) {
            const char *at = std::strstr(text, "%t");
            const int before = int(at - text);
            char format[sizeof r->format];
            // "at %t h" becomes "at %tod h"; text before the conversion is dropped whole when it
            // is longer than 242 characters.
            std::snprintf(format, sizeof format, "%.*s%%tod%s", before >= 1 && before <= 242 ? before : 0, text, at + 2);
            STR_copy(r->format, format, sizeof r->format);
            STR_copy(r->valueKind, s && (s->flags & CDS_F_TIME_FORMATS) && s->timeFormat[0] ? s->timeFormat : "time_23",
                     sizeof r->valueKind);
            // Leaves early because the language key below would overwrite the format just built.
            return;
        }
        STR_copy(r->format, text, sizeof r->format);
        break;
    case SRC_KIND_STRING:
        STR_copy(r->format, text, sizeof r->format);
        break;
    case SRC_KIND_FILE:
        // When the picture already has a second source, the text is the format of that source;
        // otherwise the text becomes the second source.
        if (r->textKind2 != 0) {
            STR_copy(r->format, text, sizeof r->format);
        } else {
            r->textKind2 = SRC_KIND_STRING;
            if (percentT) STR_copy(r->format, text, sizeof r->format);
            else STR_copy(r->text1, text, sizeof r->text1);
        }
        break;
    default:
        break;
    }
    if (r->format[0] && r->formatKind == 0) r->formatKind = SRC_KIND_STRING;
    // A negative textId means that the element has no text id, and its literal text stays.
    if (s && (s->flags & CDS_F_LANGUAGE_FILE) && e->textId >= 0) {
        char key[CDS_NAME_SIZE + 16];
        languageKey(key, sizeof key, e->textId);
        // For a variable or container the key replaces the format, as text1 names the value; for a
        // plain string the key replaces text1.
        if (r->textKind1 == SRC_KIND_PPO || r->textKind1 == SRC_KIND_CO) {
            STR_copy(r->format, key, sizeof r->format);
            r->formatKind = SRC_KIND_LANG;
        } else if (r->textKind1 == SRC_KIND_STRING) {
            r->textKind1 = SRC_KIND_LANG;
            STR_copy(r->text1, key, sizeof r->text1);
        } else if (r->textKind1 == SRC_KIND_FILE) {
            // Below a picture, a conversion or an input still needs text1 for its value, so the
            // key goes into the format.
            if (FMT_findConversion(text, 1) || hasInput(r)) {
                STR_copy(r->format, key, sizeof r->format);
                r->formatKind = SRC_KIND_LANG;
            } else {
                r->textKind2 = SRC_KIND_LANG;
                STR_copy(r->text1, key, sizeof r->text1);
            }
        }
        return;
    }
    if (std::strstr(text, "%<")) dynamicText(r, text);
}

void CDS2_cellText(const char *text, int index, int offset) {
    TEQ_EmitRecord *r = record();
    CDS2_Element *e = CDS2_element();
    const CDS_Session *s = CDS_session();
    if (!r || !text) return;
    char decoded[CDS2_TEXT_SIZE];
    // Decoding works in place and the caller's text is const, hence the copy.
    STR_copy(decoded, text, sizeof decoded);
    CDS2_decodeText(decoded);
    if (s && (s->flags & CDS_F_DYNAMIC_TEXTS) && std::strstr(decoded, "%<")) {
        // Presents the cell index as a constant in mode 1. CDS_textDisplay stores the text as the
        // format, and unless a language key takes over, index 4 with "%<ERR>" yields the key
        // "ERR.4".
        r->textKind1 = SRC_KIND_STRING;
        std::snprintf(r->text1, sizeof r->text1, "%d", index);
        e->dynamicTextMode = 1;
        CDS_textDisplay(decoded);
    } else if (s && (s->flags & CDS_F_LANGUAGE_FILE)) {
        r->textKind1 = SRC_KIND_LANG;
        // Cell text ids start one above the offset: index 0 with offset 20 has id 21.
        languageKey(r->text1, sizeof r->text1, index + offset + 1);
    } else {
        r->textKind1 = SRC_KIND_STRING;
        STR_copy(r->text1, decoded, sizeof r->text1);
    }
}

void CDS2_chooseFormat() {
    TEQ_EmitRecord *r = record();
    const CDS2_Element *e = CDS2_element();
    const CDS_Session *s = CDS_session();
    if (!r) return;
    const bool formats = s && (s->flags & CDS_F_TIME_FORMATS);
    if (std::strstr(r->format, "%s")) {
        auto key = [&](const char *k) { STR_copy(r->valueKind, k, sizeof r->valueKind); };
        switch (r->typeCode) {
        case kTypeBool:
            key("cds_boolean");
            break;
        case kTypeTime:
            key("time_24");
            break;
        case kTypeDate:
            // The project's own format needs both the session flag and a non-empty text; otherwise
            // the built-in key is used.
            key(formats && s->dateFormat[0] ? s->dateFormat : "date_26");
            break;
        case kTypeTimeOfDay:
            key("time_23");
            break;
        case kTypeDateAndTime:
            key(formats && s->dateTimeFormat[0] ? s->dateTimeFormat : "date_27");
            break;
        case kTypeEnum:
            if (hasInput(r)) {
                r->textKind1 = kEnumeration;
                TEQ_ElementAction tap{};
                tap.kind = TEQ_ACTION_TAP_ON;
                std::snprintf(tap.destination, sizeof tap.destination, "$BS12_toggleSrc.%d", r->elementIndex);
                tap.destinationKind = SRC_KIND_CO;
                CDS2_addAction(tap);
                // The tap was added to the element's list, so the record takes over pointer and
                // count again.
                r->actions = e->actions;
                r->actionCount = e->actionCount;
            } else {
                char name[CDS2_TEXT_SIZE];
                STR_copy(name, r->text1, sizeof name);
                r->textKind1 = SRC_KIND_CO;
                // The variable's value selects an entry of a container named after it: "eMode"
                // gives "$BS64_enum_eMode[@CO_eMode@]". The copy in name is needed because text1
                // is both source and target.
                std::snprintf(r->text1, sizeof r->text1, "$BS64_enum_%.900s[@CO_%.900s@]", name, name);
            }
            break;
        default:
            break;
        }
    }
    // A bare "%s" adds nothing to the value. It is emptied only now because the test above relies
    // on it.
    if (STR_equal(r->format, "%s")) r->format[0] = 0;
    // Input mode 2 turns "Nr %d" into "Nr %s". As this follows the emptying above, a format of
    // just "%d" ends as "%s" and is kept.
    if ((r->textKind1 == SRC_KIND_PPO || r->textKind1 == SRC_KIND_CO) &&
        (r->flags & TEQ_F_TEXT_INPUT_MASK) >> TEQ_F_TEXT_INPUT_SHIFT == 2)
        STR_replace(r->format, "%d", "%s", sizeof r->format);
}
