// CODESYS V2 text lists and language files turned into language CSV files on the RAM disk.
#include "codesys/cds2_texts.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_export.h"
#include "comm/file_cache.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/containers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns a project's texts into CSV files, one per language, made of "KEY;text" lines.
// CDS2_writeTexts picks the source: the registered XML text lists, or else the INI-like language
// file. The XML callbacks share g_pass: a counting pass over the first list collects the language
// names, then the lists are read again for each language and its texts are written. On the INI
// path a new section starts the next file. Text lists must be registered before writing starts,
// and CDS2_initLanguage needs the finished language list to choose from.
constexpr unsigned kTraceProgress = 0x10000;
// The UTF-8 byte-order mark; openLanguage writes its 3 bytes before any text.
constexpr const char kBom[] = "\xEF\xBB\xBF";

// Translations of the alarm table's buttons, chosen by the language name.
struct Translation {
    // Unused places are null, which writeTranslations skips.
    const char *exact[3];    // names that match whole (case ignored)
    const char *prefixes[3]; // or beginnings
    // Ready CSV lines, written to the file as they stand.
    const char *lines;
};
constexpr Translation kTranslations[] = {
    {{"d", "de", "deu"},
     {"deutsch", "german", nullptr},
     "LANG_SYMB;DE\nAcknowledge;Auswahl best\xC3\xA4tigen\nAcknowledge All;Alle best\xC3\xA4tigen\nHistory;Geschichte\nStop;Stopp\n"},
    {{"f", "fr", "fra"},
     {"fran", "french", nullptr},
     "LANG_SYMB;FR\nAcknowledge;Confirmer\nAcknowledge All;Confirmer tous\nHistory;Historique\n"},
    {{"es", nullptr, nullptr},
     {"esp", "spain", "spanish"},
     "LANG_SYMB;ES\nAcknowledge;Confirmar\nAcknowledge All;Confirmar todos\nHistory;Historial\n"},
    {{"i", "it", "ita"},
     {"ital", nullptr, nullptr},
     "LANG_SYMB;IT\nAcknowledge;Conferma\nAcknowledge All;Conferma tutti\nHistory;Cronologia\nStart;Inizio\n"},
};

// The pass over the text lists: counting the languages, or writing one of them.
struct TextListPass {
    // While true, the callbacks collect names and the default language and write no text.
    bool counting;
    // Borrowed from the loop in writeLanguageFiles, which resets g_pass before the buffer is gone
    // for good.
    const char *language; // the language written ("english"), without ".csv"
    int out;              // its RAM-disk file
    // True between the start and end of a "text" tag; child tags count as languages only then.
    bool inEntry;
    // Position of the latest child within its entry, counted from 1 for the first.
    int childIndex;
    char prefix[128], id[128];
    char child[64]; // the open child tag (a language name)
};
TextListPass g_pass;

// Negative while no file is open; iniEntry and convertLanguageFile both test it before closing or
// writing.
int g_iniOut = -1; // the language file the INI conversion writes

bool trace() {
    return (OEM_debugFlags() & kTraceProgress) != 0;
}

// The list gets a copy of its own, because callers pass local buffers. If the copy fails, nothing
// is added.
void sessionStrings(SLIST_List *list, const char *text) {
    char *copy = CDS_heap2Copy(text);
    if (copy) CDS_appendHeap2(list, copy);
}

bool listed(const SLIST_List &list, const char *text, bool noCase) {
    for (const SLIST_Node *n = list.head; n; n = n->next)
        if (noCase ? STR_equalNoCase(static_cast<const char *>(n->data), text)
                   : STR_equal(static_cast<const char *>(n->data), text))
            return true;
    return false;
}

// The first matching row is written and the search ends; "de" matches a whole name, "deutsch" a
// beginning. A language without a row gets no translations.
void writeTranslations(int out, const char *language) {
    for (const Translation &t : kTranslations) {
        bool match = false;
        for (const char *e : t.exact)
            match = match || (e && STR_equalNoCase(language, e));
        for (const char *p : t.prefixes)
            match = match || (p && STR_startsWithNoCase(p, language));
        if (match) {
            RA_puts(t.lines, out);
            return;
        }
    }
}

// One line "key;text": the key upper case, line feeds of the text as the two characters "\n",
// carriage returns dropped.
void writeLine(int out, const char *key, const char *text) {
    // Key "err.5" with a text of two lines, "A" and "B", gives the line "ERR.5;A\nB" with the
    // break as two characters, so an entry never spans several CSV lines.
    std::string line = key;
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // above 127 can be.
    for (char &c : line)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    line += ';';
    for (const char *p = text; *p; p++) {
        if (*p == '\r') continue;
        if (*p == '\n') line += "\\n";
        else line += *p;
    }
    line += '\n';
    RA_write(line.data(), 1, int(line.size()), out);
}

// A new language file "<name>.csv" with its byte-order mark and translations; the handle or -1.
int openLanguage(const char *file) {
    // Nothing has been written when the open fails, so callers only need to test for a negative
    // handle.
    const int out = RA_open(file, "wb");
    if (out < 0) return -1;
    RA_write(kBom, 1, 3, out);
    char language[CDS_NAME_SIZE];
    STR_copy(language, file, sizeof language);
    if (char *dot = STR_endsWithNoCase(language, ".csv")) *dot = 0;
    writeTranslations(out, language);
    return out;
}

void closeLanguage(int out, const char *file) {
    if (out < 0) return;
    // The alarm texts must be added before the close, and the file can be stored for the export
    // only after it.
    if (QP_Settings.export_en) CDS2_copyAlarmTexts(out);
    RA_close(out);
    if (QP_Settings.export_en) CACHE_storeRamDiskFile(file, file);
}

void addLanguage(const char *name) {
    CDS_Session *s = CDS_session();
    if (!s || !name[0]) return;
    char file[CDS_NAME_SIZE];
    // The 4 bytes held back are for ".csv", so a long name is cut but keeps its extension.
    STR_copy(file, name, sizeof file - 4);
    STR_toLower(file);
    STR_append(file, ".csv", sizeof file);
    // The name is already lower case, so an exact comparison is enough to catch duplicates.
    if (!listed(s->languages, file, false)) sessionStrings(&s->languages, file);
}

// A text list read in mode 1; fetched zipped first when the project is zipped.
int readTextList(const char *file) {
    // The first attempt may fail just because the list is still zipped, so errors stay silent
    // until the retry is done.
    ERR_suppress(1);
    int r = CDS_parseXml(file, CDS_MODE_TEXT_LIST);
    const CDS_Session *s = CDS_session();
    // Only a failed open leads to the retry; other results are returned as they are.
    if (r == CDS_XML_OPEN_FAILED && s && (s->flags & CDS_F_COMPRESSED) && CDS_fetchCompressed(file))
        r = CDS_parseXml(file, CDS_MODE_TEXT_LIST);
    ERR_suppress(0);
    return r;
}

void writeLanguageFiles(CDS_Session *s) {
    g_pass = TextListPass{};
    g_pass.counting = true;
    // The languages are taken from the first list alone; names that occur only in later lists get
    // no file.
    readTextList(static_cast<const char *>(s->textListFiles.head->data));
    if (trace()) LOG_printStr(0, "             - get number of languages.\n", nullptr);
    for (int i = 0; i < s->languages.count; i++) {
        const char *file = CDS2_languageAt(i);
        char language[CDS_NAME_SIZE];
        STR_copy(language, file, sizeof language);
        if (char *dot = STR_endsWithNoCase(language, ".csv")) *dot = 0;
        // Clears the counting flag and any entry state left by the previous pass.
        g_pass = TextListPass{};
        g_pass.language = language;
        g_pass.out = openLanguage(file);
        for (SLIST_Node *n = s->textListFiles.head; n; n = n->next) {
            const char *list = static_cast<const char *>(n->data);
            if (g_pass.out >= 0) readTextList(list);
            // The lists are the same for each language, so they are stored for the export during
            // the first round only.
            if (i == 0 && QP_Settings.export_en) CACHE_storeRamDiskFile(list, list);
        }
        if (trace()) LOG_printStr(0, "             - language: %s\n", language);
        closeLanguage(g_pass.out, file);
    }
    // Drops the pointer to the loop's language buffer and the closed handle.
    g_pass = TextListPass{};
    // The lists are deleted last, because each language has read them anew.
    for (SLIST_Node *n = s->textListFiles.head; n; n = n->next)
        RA_delete(static_cast<const char *>(n->data));
}

// Each entry of the language file: a section starts a language file of its own.
int iniEntry(int index, const char *section, const char *key, const char *value) {
    CDS_Session *s = CDS_session();
    if (!s) return 0;
    // Index 0 marks the first entry of a section, so a section without entries creates no file.
    if (index == 0) {
        // The finished file is found as the last one in the list, so it has to be closed before
        // addLanguage appends the next.
        if (g_iniOut >= 0) closeLanguage(g_iniOut, CDS2_languageAt(s->languages.count - 1));
        addLanguage(section);
        g_iniOut = s->languages.count > 0 ? openLanguage(CDS2_languageAt(s->languages.count - 1)) : -1;
    }
    if (g_iniOut >= 0) writeLine(g_iniOut, key, value);
    // Any nonzero answer keeps CDS_readIniSections going; 0, given without a session, stops it.
    return 1;
}

void convertLanguageFile(CDS_Session *s) {
    const char *file = s->languageFile;
    if ((s->flags & CDS_F_COMPRESSED) && !RA_exists(file)) CDS_fetchCompressed(file);
    g_iniOut = -1;
    CDS_readIniSections(file, iniEntry);
    // A file is otherwise closed by the section after it, so the last one is closed here.
    if (g_iniOut >= 0) closeLanguage(g_iniOut, CDS2_languageAt(s->languages.count - 1));
    g_iniOut = -1;
}

} // namespace

// ---- Lists --------------------------------------------------------------------------------------------

void CDS2_writeTexts() {
    CDS_Session *s = CDS_session();
    if (!s || s->languageFilesWritten) return;
    // Once per project, and only once there is something to write from.
    if (s->textListFiles.count > 0) {
        // Set before the work starts, so that CDS2_addTextListFile refuses new names while the
        // list is being walked.
        s->languageFilesWritten = 1;
        // Text lists win: a language file named as well is then not converted.
        writeLanguageFiles(s);
    } else if (s->languageFile[0]) {
        s->languageFilesWritten = 1;
        convertLanguageFile(s);
    }
}

int CDS2_addTextListFile(const char *name) {
    CDS_Session *s = CDS_session();
    if (!s || !name || !name[0] || s->languageFilesWritten) return 0;
    char file[CDS_NAME_SIZE];
    STR_copy(file, name, sizeof file);
    // Only names that end in ".xml" are reduced by CDS_baseName; other names are kept apart from
    // their case.
    if (STR_endsWithNoCase(file, ".xml")) CDS_baseName(file);
    STR_toLower(file);
    if (listed(s->textListFiles, file, false)) return 2;
    sessionStrings(&s->textListFiles, file);
    return 1;
}

void CDS2_setLanguageFile(const char *name) {
    CDS_Session *s = CDS_session();
    // Later calls have no effect, as a name is stored only while the field is empty.
    if (s && name && !s->languageFile[0]) STR_copy(s->languageFile, name, sizeof s->languageFile);
}

int CDS2_languageIndex(const char *file) {
    const CDS_Session *s = CDS_session();
    if (!s || !file || !file[0]) return -1;
    int i = 0;
    // Compares with case, unlike CDS2_isLanguage; the names that addLanguage stores are lower
    // case.
    for (const SLIST_Node *n = s->languages.head; n; n = n->next, i++)
        if (STR_equal(static_cast<const char *>(n->data), file)) return i;
    return -1;
}

int CDS2_isLanguage(const char *file) {
    const CDS_Session *s = CDS_session();
    return s && file && listed(s->languages, file, true) ? 1 : 0;
}

int CDS2_languageCount() {
    const CDS_Session *s = CDS_session();
    return s ? s->languages.count : 0;
}

const char *CDS2_languageAt(int i) {
    const CDS_Session *s = CDS_session();
    return s ? static_cast<const char *>(SLIST_dataAt(&s->languages, i)) : nullptr;
}

const char *CDS2_defaultLanguage() {
    const CDS_Session *s = CDS_session();
    if (!s || s->languages.count == 0) return nullptr;
    // The default named in the text list counts only if it is among the listed languages;
    // otherwise the first one is used.
    if (s->defaultLanguage[0] && CDS2_languageIndex(s->defaultLanguage) >= 0) return s->defaultLanguage;
    return CDS2_languageAt(0);
}

void CDS2_initLanguage() {
    CDS_Session *s = CDS_session();
    if (!s || s->languagesInitialised) return;
    char language[CO_VALUE_SIZE];
    // A stored choice is kept only when the project has that language; if not, the project's
    // default takes its place.
    if (!CO_readValue("QP_PERCO_19", language) || !CDS2_isLanguage(language)) {
        const char *fallback = CDS2_defaultLanguage();
        STR_copy(language, fallback ? fallback : "", sizeof language);
    }
    // Empty when the project has no languages; then neither value is written.
    if (language[0]) {
        ERR_suppress(1);
        CO_writeValue("@LANGUAGE", language);
        ERR_suppress(0);
        char index[16];
        std::snprintf(index, sizeof index, "%d", CDS2_languageIndex(language));
        CO_writeValue("$BS12_tmpLanguageIndex", index);
    }
    // Set even when no language was found, so the choice is made once per project.
    s->languagesInitialised = 1;
}

// ---- Text-list reader (mode 1) -------------------------------------------------------------------------

void CDS2_onTextListStart(XR_Reader *, const char *tag) {
    // Remembered for CDS2_onTextListText, which reads it back to see which tag its text belongs
    // to.
    CDS_scratchPut(tag);
    if (std::strncmp(tag, "text prefix", 11) == 0) {
        g_pass.inEntry = true;
        g_pass.childIndex = 0;
        // Relies on the attribute order of the entry: the prefix first, the id second.
        CDS_attributeValue(tag, 0, g_pass.prefix, sizeof g_pass.prefix);
        CDS_attributeValue(tag, 1, g_pass.id, sizeof g_pass.id);
        return;
    }
    if (!g_pass.inEntry) return;
    STR_copy(g_pass.child, tag, sizeof g_pass.child);
    // Cuts attributes and the slash of an empty tag, which leaves the bare language name.
    g_pass.child[std::strcspn(g_pass.child, " /")] = 0;
    STR_toLower(g_pass.child);
    g_pass.childIndex++;
    // Compares the position with the languages known so far, so repeated entries add nothing: with
    // two languages listed, positions 1 and 2 are skipped and a third child is added.
    if (g_pass.counting && g_pass.childIndex > CDS2_languageCount()) addLanguage(g_pass.child);
}

void CDS2_onTextListText(XR_Reader *, const char *text) {
    CDS_Session *s = CDS_session();
    if (!s || !text) return;
    // The default language is taken in the counting pass only, and the first non-empty one is
    // kept. It gets the same form as the listed names, lower case with ".csv", so that
    // CDS2_languageIndex can find it.
    if (g_pass.counting && std::strncmp(CDS_scratchGet(0), "default-language", 16) == 0) {
        if (!s->defaultLanguage[0] && text[0]) {
            char file[CDS_NAME_SIZE];
            STR_copy(file, text, sizeof file - 4);
            STR_trim(file);
            STR_toLower(file);
            STR_append(file, ".csv", sizeof file);
            STR_copy(s->defaultLanguage, file, sizeof s->defaultLanguage);
        }
        return;
    }
    // Child is empty between two language tags, so blanks and line breaks there are not written.
    if (g_pass.counting || !g_pass.inEntry || !g_pass.child[0] || g_pass.out < 0) return;
    if (!STR_equalNoCase(g_pass.child, g_pass.language)) return;
    char key[300];
    std::snprintf(key, sizeof key, "%s.%s", g_pass.prefix, g_pass.id);
    // Each text goes out under two keys: prefix "err" and id "5" give lines for "ERR.5" and for
    // "ERR".
    writeLine(g_pass.out, key, text);
    writeLine(g_pass.out, g_pass.prefix, text);
}

void CDS2_onTextListEnd(XR_Reader *, const char *tag) {
    if (!tag) return;
    // The character after "text" is tested too, so that a child whose name merely begins with
    // "text" does not end the entry.
    if (std::strncmp(tag, "text", 4) == 0 && (tag[4] == 0 || tag[4] == ' ')) {
        g_pass.inEntry = false;
        g_pass.child[0] = 0;
    } else if (g_pass.inEntry) {
        g_pass.child[0] = 0;
    }
}

// ---- Language files ------------------------------------------------------------------------------------

char *CDS_decodeStringLiteral(char *text) {
    // A text without the opening pair of quotes is returned untouched, and so is null.
    if (!text || std::strncmp(text, "''", 2) != 0) return text;
    std::string out;
    for (const char *p = text + 2; *p; p++) {
        // The next pair of quotes ends the literal; anything behind it is dropped. A quote inside
        // has to be written as "$'".
        if (p[0] == '\'' && p[1] == '\'') break;
        // A lone '$' at the very end has no partner and is kept.
        if (*p != '$' || !p[1]) {
            out += *p;
            continue;
        }
        switch (p[1]) {
        case '$': out += '$'; break;
        case '\'': out += '\''; break;
        // The break becomes a backslash and an 'n', the form that writeLine also uses. Example:
        // "''A$NB$$''" gives "A\nB$".
        case 'N': case 'n': out += "\\n"; break;
        case 'R': case 'r': break;
        case 'T': case 't': out += "  "; break;
        default: out += '$'; continue; // kept; the next character is read as it stands
        }
        // Skips the second character of a recognised pair; the default branch jumps past this, so
        // that character is copied in the next round.
        p++;
    }
    std::memcpy(text, out.c_str(), out.size() + 1); // never longer than the text
    return text;
}

int CDS_readIniSections(const char *file,
                        int (*callback)(int index, const char *section, const char *key, const char *value)) {
    if (!file || !callback) return 0;
    RES_Handle h = RES_open(file, "rt");
    if (h < 0) return 0;
    CDS_Work *w = CDS_work();
    // Stands in for the work buffer when there is no work area; line points into one of the two.
    std::string own;
    char *line = w ? w->content : nullptr;
    if (!line) {
        own.resize(CDS_CONTENT_SIZE);
        line = own.data();
    }
    char section[81] = "";
    bool digitSeen = false, inSection = false;
    int index = 0, end = 0;
    while (!end) {
        // The end flag is tested only at the top of the loop, so a last line that arrives together
        // with it is still handled.
        RES_readln(line, CDS_CONTENT_SIZE, h, &end);
        if (line[0] >= '0' && line[0] <= '9') digitSeen = true;
        if (line[0] == '[') {
            char *close = std::strchr(line, ']');
            // The first section counts only after a line that begins with a digit.
            if (close && digitSeen) {
                *close = 0;
                // Copied out because the next line overwrites the buffer; names are cut to 80
                // characters.
                STR_copy(section, line + 1, sizeof section);
                inSection = true;
                index = 0;
            }
            continue;
        }
        if (!inSection) continue;
        char *eq = std::strchr(line, '=');
        // Lines without '=' or with nothing before it are skipped and do not raise the index.
        if (!eq || eq == line) continue;
        *eq = 0;
        // Key and value point into the line buffer, so the callback has to use or copy them before
        // it returns. The entry that stops the reading is still counted.
        if (!callback(index++, section, line, CDS_decodeStringLiteral(eq + 1))) break;
    }
    RES_close(h);
    return inSection ? index : 0;
}
