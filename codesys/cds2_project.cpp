// The CODESYS V2 project file "visu_ini.xml": variables, recipes and project settings.
#include "codesys/cds2_project.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "comm/opc_xml.h"
#include "engine/page_loading.h"
#include "engine/teq_reader.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/symbols.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns the parser callbacks of the project file into symbol-table variables, recipes and session
// settings. The start callback stores the tag and picks a state, the text callback acts on the
// text under that state, and the end callback steps the state back. State, current name and recipe
// value are file-level variables, so one read has to finish, or be reset, before the next begins.
// Settings are taken outside the two lists, and time and date formats count only after
// "use-time-formats" has set its flag, so element order in the project matters.
enum State { kOutside = 0, kVariables = 100, kVariable = 101, kRecipes = 200, kRecipeVariable = 201 };

State g_state = kOutside;
char g_name[250];   // the variable being read
char g_value[CDS_RECIPE_VALUE_SIZE]; // its recipe value

// The rows of one tag share a single null-text row, which CDS2_formatKey holds back as the
// fallback while it looks for an exact text.
struct FormatKey {
    const char *tag;
    const char *text; // null: any other text
    const char *key;
};
constexpr FormatKey kFormats[] = {
    {"time-format", "HH':'mm':'ss", "time_18"},
    {"time-format", "HH':'mm", "time_20"},
    {"time-format", nullptr, "time_22"},
    {"date-format", "dd'-'MM'-'yyyy", "date_25"},
    {"date-format", "yyyy'-'MM'-'dd", "date_28"},
    {"date-format", "dd'.'MM'.'yyyy", "date_15"},
    {"date-format", "dd'.'MM'.'yy", "date_17"},
    {"date-format", "yyyy'.'MM'.'dd", "date_35"},
    {"date-format", nullptr, "date_25"},
    {"dt-format", "dd'-'MM'-'yyyy HH':'mm':'ss", "date_4"},
    {"dt-format", "yyyy'-'MM'-'dd HH':'mm':'ss", "date_5"},
    {"dt-format", "dd'-'MM'-'yy HH':'mm':'ss", "date_6"},
    {"dt-format", "yy'-'MM'-'dd HH':'mm':'ss", "date_7"},
    {"dt-format", "dd'-'MM'-'yyyy HH':'mm", "date_30"},
    {"dt-format", "yyyy'-'MM'-'dd HH':'mm", "date_31"},
    {"dt-format", "yyyy'.'MM'.'dd HH':'mm", "date_34"},
    {"dt-format", "dd'.'MM'.'yyyy HH':'mm", "date_14"},
    {"dt-format", nullptr, "date_4"},
};

// The tag's name: its text up to the first blank.
bool isTag(const char *tag, const char *name) {
    const size_t n = std::strlen(name);
    // The character after the name must end it, so "variable" matches "variable name=..." but not
    // "variablelist". It is read only once all n characters matched, which keeps the access inside
    // the string.
    return std::strncmp(tag, name, n) == 0 && (tag[n] == 0 || tag[n] == ' ' || tag[n] == '/');
}

bool isTrue(const char *text) {
    return STR_equalNoCase(text, "true");
}

// A variable of the project into the symbol table (not on OPC XML-DA targets, whose client
// knows the variables by name); the entry, or null.
const TcrEntry *enter(const char *addressText) {
    char name[sizeof g_name];
    STR_copy(name, g_name, sizeof name);
    CDS_normalizeName(name);
    CDS_stripLeadingDot(name);
    // The normalized spelling goes back into g_name before the target check, so the callers
    // compare the same form of the name on both kinds of target.
    STR_copy(g_name, name, sizeof g_name);
    if (isOpcXmlTarget()) return nullptr;
    return CDS_addVariable(name, addressText);
}

void takeVariable(CDS_Session *s, const char *addressText) {
    const TcrEntry *entry = enter(addressText);
    // Without a symbol entry, as on OPC XML-DA targets, the page variable is set by its name
    // instead of its address.
    if ((s->flags & CDS_F_MIRROR) && STR_equalNoCase(g_name, "currentvisu"))
        VM_setPagePpo(entry ? TCR_address(entry) : g_name);
    // A project that declares the client's own id talks the client-id protocol.
    if (entry && STR_equalNoCase(g_name, "currentclientid")) s->flags |= CDS_F_CLIENT_ID;
}

void takeRecipeVariable(CDS_Session *s, const char *addressText) {
    const TcrEntry *entry = enter(addressText);
    // The symbol is entered even when this returns. The recipe entry needs both a symbol and an
    // open recipe, so OPC XML-DA targets collect no recipe entries.
    if (!entry || !s->currentRecipe) return;
    auto *e = static_cast<CDS_RecipeEntry *>(CDS_heap2Alloc(sizeof(CDS_RecipeEntry)));
    if (!e) return;
    e->entry = entry;
    STR_copy(e->value, g_value, sizeof e->value);
    CDS_appendHeap2(&s->currentRecipe->entries, e);
}

void newRecipe(CDS_Session *s, const char *name) {
    auto *r = static_cast<CDS_Recipe *>(CDS_heap2Alloc(sizeof(CDS_Recipe)));
    if (!r) return;
    r->name = CDS_heap2Copy(name);
    SLIST_init(&r->entries);
    // A recipe becomes current only when its name was copied and the session's list took it,
    // because takeRecipeVariable appends to whatever is current.
    if (r->name && CDS_appendHeap2(&s->recipes, r)) s->currentRecipe = r;
}

void takeSetting(CDS_Session *s, const char *tag, const char *text) {
    if (isTag(tag, "compression")) {
        if (isTrue(text)) s->flags |= CDS_F_COMPRESSED;
    } else if (isTag(tag, "use-time-formats")) {
        if (isTrue(text)) s->flags |= CDS_F_TIME_FORMATS;
    } else if (isTag(tag, "time-format") || isTag(tag, "date-format") || isTag(tag, "dt-format")) {
        if (!(s->flags & CDS_F_TIME_FORMATS)) return;
        const char *key = CDS2_formatKey(tag, text);
        // The second letter separates "date-format" from "dt-format". The copy is bounded by the
        // size of timeFormat for all three buffers, so none of them may be smaller.
        char *out = tag[0] == 't' ? s->timeFormat : tag[1] == 'a' ? s->dateFormat : s->dateTimeFormat;
        STR_copy(out, key, sizeof s->timeFormat);
    } else if (isTag(tag, "best-fit")) {
        if (!isTrue(text)) return;
        TEQ_setScaleMode(0.0f);
        if (QP_Settings.kiosk == 6) QP_Settings.kiosk = 5;
    } else if (isTag(tag, "download-id")) {
        // The id the project was loaded with: a later change of it reloads the project.
        s->downloadId = CDS_downloadIdValue(text);
        // An id that converts to 0 counts as not known.
        s->downloadIdKnown = s->downloadId != 0;
    }
}

} // namespace

const char *CDS2_formatKey(const char *tag, const char *text) {
    const char *fallback = "";
    // An exact text returns at once, while the null row is merely remembered. "HH':'mm" gives
    // "time_20"; any unlisted time format runs through the table and gives "time_22".
    for (const FormatKey &f : kFormats) {
        if (!isTag(tag, f.tag)) continue;
        if (!f.text) fallback = f.key;
        else if (STR_equal(text, f.text)) return f.key;
    }
    return fallback;
}

void CDS2_resetProjectReader() {
    g_state = kOutside;
    g_name[0] = g_value[0] = 0;
}

void CDS2_onProjectStart(XR_Reader *, const char *tag) {
    // The text callback receives no tag, so it is kept here for CDS2_onProjectText to look up.
    CDS_scratchPut(tag);
    const bool list = isTag(tag, "variablelist");
    if (list) g_state = kVariables;
    else if (isTag(tag, "receiptlist")) g_state = kRecipes;
    // The trailing blank in the nine compared characters keeps "variablelist" from being taken for
    // a variable.
    if ((g_state == kVariables || list) && std::strncmp(tag, "variable ", 9) == 0) {
        CDS_attributeValue(tag, 0, g_name, sizeof g_name);
        g_state = kVariable;
    } else if (g_state == kRecipes && std::strncmp(tag, "variable ", 9) == 0) {
        // Attributes are read by position: the first is the name, the second the recipe value.
        CDS_attributeValue(tag, 0, g_name, sizeof g_name);
        CDS_attributeValue(tag, 1, g_value, sizeof g_value);
        g_state = kRecipeVariable;
    }
}

void CDS2_onProjectText(XR_Reader *, const char *text) {
    CDS_Session *s = CDS_session();
    if (!s || !text) return;
    const char *tag = CDS_scratchGet(0);
    switch (g_state) {
    case kVariable:
        takeVariable(s, text);
        // Falling back to the list state at once means that a further piece of text in the same
        // element does not enter the variable again.
        g_state = kVariables;
        break;
    case kRecipeVariable:
        takeRecipeVariable(s, text);
        g_state = kRecipes;
        break;
    case kRecipes:
        if (isTag(tag, "name")) newRecipe(s, text);
        break;
    case kOutside:
        takeSetting(s, tag, text);
        break;
    default:
        break;
    }
}

void CDS2_onProjectEnd(XR_Reader *, const char *tag) {
    if (!tag) return;
    if (isTag(tag, "variablelist") || isTag(tag, "receiptlist")) g_state = kOutside;
    // An empty variable element has no text: its state ends with it.
    else if (g_state == kVariable && isTag(tag, "variable")) g_state = kVariables;
    else if (g_state == kRecipeVariable && isTag(tag, "variable")) g_state = kRecipes;
}
