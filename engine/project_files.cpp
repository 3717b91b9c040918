// Page loading: archives, style sheets, the project ini and the progress of a conversion job.
#include "comm/html_list.h"
#include "comm/start_page.h"
#include "comm/target.h"
#include "engine/action_exec.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/page_loading.h"
#include "engine/painter_factory.h"
#include "engine/painter_lists.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/archive.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/images.h"
#include "graphics/view.h"
#include "graphics/notices.h"
#include "values/containers.h"
#include "values/value_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

// Set and cleared through VM_setConvertJob; 0 means no job, and then the callback and its user
// pointer are null as well.
int g_convertAction = 0;
VM_ProgressFn g_progress = nullptr;
void *g_progressUser = nullptr;
int g_extracted = 0; // archives extracted so far (the first turns the page cache on)
// 1 while VM_walkProject loads pages and files; VM_isWalkingProject hands it to the rest of the
// engine.
int g_walking = 0;

// Lists of the project walk: heap copies of names, without duplicates. 1 when added.
int addName(LST_List *list, const char *name) {
    // A null list is accepted here because VM_prefetchLinkedPages passes its files list on
    // unchecked when it meets a language write.
    if (!list || !name || !*name) return 0;
    LST_Iter it;
    // A linear search that ignores case: "Main.teq" and "main.teq" are one entry, and the spelling
    // added first stays.
    for (LST_first(list, &it); LST_hasNext(&it);)
        if (STR_equalNoCase(static_cast<const char *>(LST_next(&it)), name)) return 0;
    // The list owns this copy, so callers may pass names from their stack buffers; freeName
    // releases it when the list is cleared.
    char *copy = strdup(name);
    if (!copy) return 0;
    if (!LST_append(list, copy)) {
        std::free(copy);
        return 0;
    }
    return 1;
}

// Brings a name to its page form before the duplicate check: "main" and "main.teq" both end as
// "main.teq" and give one entry. Returns 1 only for a page that was new.
int addPage(LST_List *list, const char *name) {
    if (!name || !*name) return 0;
    char page[VM_PATH_SIZE];
    // The copy stops four bytes early so that ".teq" still fits behind the longest name.
    STR_copy(page, name, sizeof page - 4);
    if (!STR_endsWithNoCase(page, ".teq")) STR_append(page, ".teq", sizeof page);
    return addName(list, page);
}

// name with its extension (after the last '.' of the file part) replaced by ext ("ini");
// ext appended when there is none.
void replaceExtension(char *name, int size, const char *ext) {
    // "main.teq" is cut to "main." and becomes "main.ini". In "pages.d/main" a separator follows
    // the last dot, so that dot belongs to the folder and the result is "pages.d/main.ini".
    char *dot = std::strrchr(name, '.');
    if (dot && !std::strpbrk(dot, "/\\"))
        dot[1] = 0;
    else
        STR_append(name, ".", size);
    STR_append(name, ext, size);
}

// The callback for LST_clear; it has to match the strdup in addName.
void freeName(void *name) {
    std::free(name);
}

// The CODESYS input list of an export lies three folders above the export folder (a folder
// with fewer parents above it stops at the root).
int inputListPath(char *out, int size) {
    if (!QP_Settings.export_path[0]) return 0;
    char absolute[SYS_PATH_SIZE];
    SYS_makeAbsPath(absolute, QP_Settings.export_path);
    // Normalising works on the text alone and resolves "." and ".." first; otherwise the steps up
    // below would count them as folders.
    std::filesystem::path folder = std::filesystem::path(absolute).lexically_normal();
    // "/p/a/b/c/" has an empty last part. Without this step the first move up would only drop the
    // separator, and the loop would end at "/p/a" instead of "/p".
    if (!folder.has_filename()) folder = folder.parent_path(); // a trailing separator
    for (int up = 0; up < 3; up++) folder = folder.parent_path();
    const std::string path = (folder / "_CDSviews_input.cxvl").string();
    // A path that does not fit is refused rather than cut, since a cut path could name another
    // file; >= keeps a byte for the terminator.
    if (int(path.size()) >= size) return 0;
    STR_copy(out, path.c_str(), size);
    return 1;
}

// The pages of the CODESYS input list: one XML view a line, '#' lines are comments.
void addInputListPages(LST_List *pages) {
    char path[SYS_PATH_SIZE];
    if (!inputListPath(path, sizeof path)) return;
    FILE *f = SYS_fopenAbs(path, "r");
    if (!f) {
        LOG_printStr(0, "Input file not found %s\n", path);
        return;
    }
    LOG_printStr(0, "Found input file %s\n", path);
    char line[VM_PATH_SIZE];
    // The end is tested only at the loop's head, so a last line without a line break is still
    // handled.
    for (int atEnd = 0; !atEnd;) {
        // A name too long for a page path is no page of this project.
        if (SYS_fgetln(f, line, sizeof line, &atEnd) >= int(sizeof line) - 1) continue;
        STR_trim(line);
        if (!line[0] || line[0] == '#') continue;
        // The list names the XML views, the project their pages: "Main.xml" becomes "Main" here
        // and "Main.teq" in addPage.
        if (STR_endsWithNoCase(line, ".xml")) line[std::strlen(line) - 4] = 0;
        addPage(pages, line);
    }
    std::fclose(f);
}

// The pages a start page lists as "TEQ<n>NAME" parameters.
void addListedPages(const char *startPage, LST_List *pages) {
    char used[VM_URL_SIZE];
    RES_Handle h = VM_openProjectFile(startPage, "rt", used, sizeof used);
    if (h < 0) return;
    SP_Reader r;
    SP_openStream(&r, h);
    char name[256], value[VM_PATH_SIZE];
    while (SP_findKeyword(&r, "<param name=")) {
        SP_readToken(&r, name, sizeof name);
        // The search for the value stops at the tag's '>', so a parameter without one does not
        // take the value of the next tag.
        if (!SP_isTeqNameParam(name) || SP_findKeywordBefore(&r, "value=", '>') != 1) continue;
        SP_readToken(&r, value, sizeof value);
        addPage(pages, value);
    }
    RES_close(h);
}

// Opens a file once (so it is fetched into the caches); alternatives are separated by '|'.
// 1 when one of them opened.
int touchFile(const char *names) {
    char work[VM_URL_SIZE];
    // strtok_r writes into the string it splits, so the caller's names are split in a copy.
    STR_copy(work, names, sizeof work);
    for (char *save = nullptr, *name = strtok_r(work, "|", &save); name;
         name = strtok_r(nullptr, "|", &save)) {
        char used[VM_URL_SIZE];
        // A missing alternative is an expected outcome here, so errors are muted, but only around
        // the open.
        ERR_suppress(1);
        RES_Handle h = VM_openProjectFile(name, "rb", used, sizeof used);
        ERR_suppress(0);
        if (h >= 0) {
            RES_close(h);
            return 1;
        }
    }
    return 0;
}

// Preloads a file of the project: pictures into the image cache (decoded, not drawn), other
// files opened once; alternatives are separated by '|'. 1 when one of them was there.
int preloadFile(const char *names) {
    char work[VM_URL_SIZE];
    STR_copy(work, names, sizeof work);
    for (char *save = nullptr, *name = strtok_r(work, "|", &save); name;
         name = strtok_r(nullptr, "|", &save)) {
        int16_t size[2];
        // The size itself is not used: asking for it is what brings the picture into the image
        // cache. The name is already a single alternative, so touchFile has nothing more to split.
        if (VM_isImageFile(name) ? IMG_getSize(name, size) : touchFile(name)) return 1;
    }
    return 0;
}

// Comments removed and every run of white space made one blank, in place; the new length.
size_t compactCss(char *text) {
    size_t out = 0;
    bool blank = false;
    for (size_t i = 0; text[i];) {
        if (text[i] == '/' && text[i + 1] == '*') {
            const char *end = std::strstr(text + i + 2, "*/");
            // A comment that is never closed swallows the rest of the text.
            i = end ? size_t(end - text) + 2 : std::strlen(text);
            blank = true;
            continue;
        }
        if (STR_isSpace(text[i])) {
            blank = true;
            i++;
            continue;
        }
        // The blank is written only once another character follows, so none is left at the end;
        // out > 0 keeps one from the start.
        if (blank && out > 0) text[out++] = ' ';
        blank = false;
        text[out++] = text[i++];
    }
    text[out] = 0;
    return out;
}

} // namespace

// ---- Archives -----------------------------------------------------------------------------------------

int VM_loadZip(const char *path) {
    // Returns the number of files extracted. 0 covers an empty path, an archive already present,
    // one not found and a failed extraction alike, so callers cannot tell these apart.
    if (!path || !*path) return 0;
    if (RA_exists(path)) return 0; // extracted for an earlier start page, or fetched already
    LOG_printStr(0, "Open File: %s\n", path);
    char used[VM_URL_SIZE];
    ERR_suppress(1);
    RES_Handle h = VM_openProjectFile(path, "rb", used, sizeof used);
    ERR_suppress(0);
    if (h < 0) {
        LOG_printStr(0, " ZIP File not found: %s\n", path);
        return 0;
    }
    // A fetched archive stays on the RAM disk: it is extracted from there, and a later start page
    // naming it finds it present.
    RES_closeKeep(h);
    // Counted before the extraction, so an archive that opens but fails to decompress also turns
    // the cache on. A cache setting other than 0 is left alone.
    if (g_extracted++ == 0 && QP_Settings.teq_cache == 0) QP_Settings.teq_cache = 1;
    int n = ZIP_extractAll(used, VendorCode == 'v' ? 1 : 0);
    if (n > 0)
        LOG_printInt(0, " Decompress %d file(s)\n", n);
    else
        LOG_printStr(0, "Decompression of '%s' failed!\n", path);
    return n > 0 ? n : 0;
}

// ---- Style sheets ----------------------------------------------------------------------------------

int VM_loadCss(const char *path) {
    if (!path || !*path) return -1;
    char used[VM_URL_SIZE];
    RES_Handle h = VM_openProjectFile(path, "rt", used, sizeof used);
    if (h < 0) {
        LOG_printStr(0, "File not found: %s\n", path);
        return -1;
    }
    if ((QP_Settings.debug_level & 0xff) == 1) LOG_printStr(0, "Open CSS File: %s\n", path);
    // UTF-16 text grows to at most three UTF-8 bytes per two bytes read.
    const int64_t size = RES_size(h);
    // Twice the size covers that growth: 100 bytes of UTF-16 are 50 units and at most 150 bytes of
    // UTF-8, against 204 bytes here. Sizes from 2^28 bytes up give no room and end as -2 below.
    const size_t room = size > 0 && size < (int64_t(1) << 28) ? size_t(size) * 2 + 4 : 0;
    char *text = room ? static_cast<char *>(std::malloc(room)) : nullptr;
    if (!text) {
        RES_close(h);
        // -2 means a sheet too large or no memory for it; a sheet with no size counts as loaded,
        // with nothing in it.
        return size > 0 ? -2 : 0;
    }
    size_t n = 0;
    for (int32_t c; (c = RES_getc(h)) >= 0;) {
        char bytes[4];
        // ASCII and undecoded bytes go through as one byte each; the comma expression stores the
        // byte and yields the length 1.
        int k = c < 0x80 || RES_decoding(h) == RES_DEC_BYTES ? (bytes[0] = char(c), 1)
                                                             : STR_utf8Encode(uint32_t(c), bytes);
        // Stops while one byte is still free, which the terminator after the loop needs.
        if (n + size_t(k) >= room) break;
        std::memcpy(text + n, bytes, size_t(k));
        n += size_t(k);
    }
    text[n] = 0;
    RES_close(h);
    // The rule search below relies on this: with line breaks and tabs turned into single blanks,
    // it has to test for ' ' only.
    compactCss(text);

    // Rules "css_kwdropshadow... { ... filter: ...; ... }": the filter declaration becomes the
    // container named like the selector, for the painters' drop shadows.
    for (char *p = text; (p = std::strstr(p, "css_kwdropshadow")) != nullptr;) {
        // The name must begin a selector, at the start of the text or after a blank or '}'. In
        // ".css_kwdropshadow1" a dot precedes it, so the search moves on by one character.
        if (p > text && p[-1] != ' ' && p[-1] != '}') {
            p++;
            continue;
        }
        char *open = std::strchr(p, '{');
        if (!open) break;
        char *close = std::strchr(open, '}');
        if (!close) break;
        char selector[256];
        size_t len = size_t(open - p);
        while (len > 0 && p[len - 1] == ' ')
            len--;
        // A longer selector is cut to 255 characters, and the container then carries the cut name.
        if (len >= sizeof selector) len = sizeof selector - 1;
        std::memcpy(selector, p, len);
        selector[len] = 0;
        *close = 0;
        // The closing brace has just been overwritten with a zero, so this search cannot run on
        // into the next rule.
        if (char *filter = std::strstr(open, "filter:")) {
            if (char *semi = std::strchr(filter, ';')) {
                // The semicolon is kept: "css_kwdropshadow1 { filter: x; }" stores "filter: x;" in
                // the container css_kwdropshadow1. A declaration without a semicolon is not
                // stored.
                semi[1] = 0;
                // A blank inside the selector means a compound one, which names no single
                // container.
                if (selector[0] && !std::strchr(selector, ' ')) CO_writeValue(selector, filter);
            }
        }
        // p must step over the zero written at the brace, or strstr would take it for the end of
        // the text.
        p = close + 1;
    }
    std::free(text);
    return 0;
}

int VM_isImageFile(const char *path) {
    if (!path) return 0;
    const char *dot = std::strrchr(path, '.');
    // A dot followed by a separator belongs to a folder: "icons.png/start" is no picture.
    if (!dot || std::strpbrk(dot, "/\\")) return 0;
    static constexpr const char *kImages[] = {".gif", ".jpg", ".jpeg", ".bmp", ".png"};
    for (const char *ext : kImages)
        if (STR_equalNoCase(dot, ext)) return 1;
    return 0;
}

// ---- Project ini --------------------------------------------------------------------------------------

int VM_writeProjectIni(const char *url, const char *name, int w, int h) {
    if (!name) return 0;
    // One missing dimension replaces both, so width and height always come from the same source.
    if (w == 0 || h == 0) {
        int32_t tw = 0, th = 0;
        DR_getTeqSize(&tw, &th);
        w = tw;
        h = th;
    }
    VM_reportProgress(2013, name, 0);
    // The name comes from the start page of a controller: it must stay in the export folder.
    char path[SYS_PATH_SIZE];
    if (!SYS_joinConfined(path, sizeof path, QP_Settings.export_path, name)) {
        LOG_printStr(0, "Refused project ini name [%s]\n", name);
        return 0;
    }
    FILE *f = SYS_fopenAbs(path, "w");
    if (!f) {
        LOG_fileNotFound(path);
        return 0;
    }
    char shownUrl[VM_URL_SIZE];
    // The ini is a plain file in the export folder, so a user name or password in the URL is taken
    // out before it is written.
    URL_stripUserInfo(shownUrl, sizeof shownUrl, url ? url : "");
    char date[64] = "";
    std::time_t now = std::time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    const char *lang = CO_getValue("@LANGUAGE");
    const char *staticCsv = HL_value("StaticHTMLTagsFileName");
    std::fprintf(f, "#-- InitWebProject\n#-- %s\n", shownUrl);
    std::fprintf(f, "#-- Date: %s\n", date);
    std::fprintf(f, "MainTEQName=%s\n", VM_getMainTeqName());
    std::fprintf(f, "Period=%d\n", int(VM_getPeriod()));
    std::fprintf(f, "languageCSV=%s\n", lang ? lang : "");
    std::fprintf(f, "staticCSV=%s\n", staticCsv ? staticCsv : "");
    std::fprintf(f, "teqWidth=%d\n", w);
    std::fprintf(f, "teqHeight=%d\n", h);
    // fclose writes out what is still buffered, so a full disk may show only here; its result
    // decides the return value.
    const bool ok = std::fclose(f) == 0;
    VM_reportProgress(2014, name, 0);
    return ok ? 1 : 0;
}

// ---- Conversion job -------------------------------------------------------------------------------

void VM_setConvertJob(int action, VM_ProgressFn fn, void *user) {
    // Action 0 ends the job and drops the callback with its user pointer, so neither is used after
    // the caller has let go of them.
    g_convertAction = action;
    g_progress = action ? fn : nullptr;
    g_progressUser = action ? user : nullptr;
}

int VM_convertAction() {
    return g_convertAction;
}

// Codes reach the callback only while the job set by VM_setConvertJob is an import, whatever
// action the walk itself was given. A null text arrives as "".
void VM_reportProgress(int code, const char *text, int arg) {
    if (g_progress && g_convertAction == VM_WALK_IMPORT)
        g_progress(g_progressUser, code, text ? text : "", arg);
}

// ---- Linked pages and files ----------------------------------------------------------------------

int VM_prefetchLinkedPages(const ACT_List *list, LST_List *pages, LST_List *files) {
    // Collects names only and opens nothing; either list may be left out. The result counts new
    // names, so a list that was seen before adds 0.
    if (!list) return 0;
    int added = 0;
    if (pages) {
        for (int i = 0; i < list->actionCount && list->actions; i++) {
            const ACT_Record &a = list->actions[i];
            // Only constant strings count: a name that comes from a value is not known until the
            // action runs.
            if (a.type != ACT_WRITE || a.src.kind != SRC_KIND_STRING || !a.src.text) continue;
            if (a.dst.kind == SRC_KIND_TEQINDEX)
                added += addPage(pages, a.src.text);
            else if (a.dst.kind == SRC_KIND_CO && STR_equal(a.dst.text, "@LANGUAGE"))
                added += addName(files, a.src.text);
        }
    }
    if (files) {
        for (int i = 0; i < list->repaintCount && list->repaints; i++) {
            const RP_Record &rp = list->repaints[i];
            // Other record types are passed over even when they carry a file operand.
            const bool fileKind = rp.type == RP_ITEM || rp.type == RP_VALUE || rp.type == RP_PRESSED_ITEM ||
                                  rp.type == RP_DISABLED_ITEM || rp.type == RP_FURTHER_ITEM;
            if (fileKind && rp.op.kind == SRC_KIND_FILE && rp.op.text) added += addName(files, rp.op.text);
        }
    }
    return added;
}

// ---- Project walk -------------------------------------------------------------------------------------

int VM_isWalkingProject() {
    return g_walking;
}

// Returns 1 only when there is no URL or the start page does not load. Pages and files that fail
// later are reported through the progress codes, and the walk still returns 0.
int VM_walkProject(const char *url, const char *page, int action, int w, int h) {
    if (!url) return 1;
    const int savedExport = QP_Settings.export_en;
    if (action == VM_WALK_IMPORT) QP_Settings.export_en = 2;
    g_walking = 1;
    // Each return from here on goes through finish; a plain return would leave the walking flag
    // set and, after an import, the export setting at 2.
    auto finish = [&](int result) {
        g_walking = 0;
        QP_Settings.export_en = savedExport;
        return result;
    };
    if (loadHtmlFile(url) != 1) {
        VM_reportProgress(2012, url, action);
        return finish(1);
    }
    if (CodesysPageMode == 3 || TargetType == TT_VNC ||
        (action == VM_WALK_PRELOAD && PPO_accessMode() == VAM_HOST))
        return finish(0);
    if (VM_newPageMode() == VM_REQ_URL) return finish(0); // another page load was asked for meanwhile

    LST_List pages, files;
    // The early returns above come before the lists exist. A return added between here and the two
    // LST_clear calls would leak the names.
    LST_init(&pages);
    LST_init(&files);
    GW_drawConnecting();
    char first[VM_URL_SIZE];
    if (page)
        STR_copy(first, page, sizeof first);
    else
        VM_copyPageName(first, sizeof first);
    addPage(&pages, first);
    if (CodesysPageMode == 0) addListedPages(url, &pages);
    if (CodesysPageMode == 2) addInputListPages(&pages);

    // Handed to the objects of each loaded page with OB_MSG_PREFETCH, so that they can add the
    // pages and files they refer to.
    VM_PrefetchLists lists{&pages, &files};
    int32_t maxW = 0, maxH = 0;
    VM_reportProgress(2002, "", 0);
    LST_Iter it;
    // The list may grow while it is walked: names added by a page's objects go to its end and are
    // loaded in turn. Pages that link to each other do not loop for ever, since addName refuses a
    // name already listed.
    for (LST_first(&pages, &it); LST_hasNext(&it);) {
        const char *name = static_cast<const char *>(LST_next(&it));
        VM_reportProgress(2003, name, 0);
        if (VM_loadTeqFile(name, 1, 0) == 0) {
            VM_reportProgress(2004, name, 0);
            int32_t pw = 0, ph = 0;
            DR_getTeqSize(&pw, &ph);
            // The two maxima are kept apart and may come from different pages: 800x600 and 640x700
            // give 800x700.
            if (pw > maxW) maxW = pw;
            if (ph > maxH) maxH = ph;
            VM_loadLayers();
            if (action == VM_WALK_CAPTURE) {
                for (int i = 0; i < 3; i++) {
                    VM_requestFullRedraw();
                    VM_redrawNow();
                }
                // The bitmap is named after the page, inside the export folder.
                char bmp[SYS_PATH_SIZE];
                STR_copy(bmp, name, sizeof bmp);
                // "main.teq" is saved as "main.bmp".
                replaceExtension(bmp, sizeof bmp, "bmp");
                if (SYS_isConfinedName(bmp) && GW_saveViewBmp(bmp, pw, ph)) VM_reportProgress(3002, bmp, 0);
            }
            // A preload is meant to leave its pages on the RAM disk; the other walks drop each
            // page once it is loaded, and its objects are still in memory for the notification
            // below.
            if (action != VM_WALK_PRELOAD) RA_delete(name);
            for (int16_t id = 0; id < OB_getCount(); id++)
                OB_notify(uint16_t(id), OB_MSG_PREFETCH, 0, &lists);
        } else {
            VM_reportProgress(2005, name, 1);
        }
        // With a page given, the walk ends after it: the pages it links to are listed but not
        // loaded, while its files are still fetched below.
        if (page) break;
    }
    VM_reportProgress(2006, "", 0);
    VM_reportProgress(2007, "", 0);

    if (action == VM_WALK_IMPORT || action == VM_WALK_PRELOAD) {
        for (LST_first(&files, &it); LST_hasNext(&it);) {
            const char *name = static_cast<const char *>(LST_next(&it));
            VM_reportProgress(2008, name, 0);
            // A preload also decodes the pictures; an import only needs each file opened once.
            if (action == VM_WALK_PRELOAD ? preloadFile(name) : touchFile(name)) {
                VM_reportProgress(2009, name, 0);
            } else {
                VM_reportProgress(2010, name, 1);
                LOG_printStr(0, "Failed to load file [%s]\n", name);
            }
        }
        if (action == VM_WALK_IMPORT && CodesysPageMode == 0 && TargetType != TT_WAGO) {
            static constexpr const char *kConfig[][2] = {{"AlrCfg2.xml", "AlrCfg.csv"},
                                                         {"TrdCfg2.xml", "TrdCfg.csv"}};
            for (const auto &pair : kConfig) {
                bool xmlFound = false;
                for (int k = 0; k < 2; k++) {
                    // The CSV is the fallback: with AlrCfg2.xml found, AlrCfg.csv is neither
                    // looked for nor reported.
                    if (k == 1 && xmlFound) break;
                    char inFolder[VM_PATH_SIZE];
                    std::snprintf(inFolder, sizeof inFolder, "KestrelAlrTrd/Config/%s", pair[k]);
                    VM_reportProgress(2008, pair[k], 0);
                    // The configuration folder is tried first, then the bare name.
                    const bool found = touchFile(inFolder) || touchFile(pair[k]);
                    VM_reportProgress(found ? 2009 : 2010, pair[k], found ? 0 : 1);
                    if (k == 0) xmlFound = found;
                }
            }
        }
        VM_reportProgress(2011, "", 0);
    }

    LST_clear(&pages, freeName);
    LST_clear(&files, freeName);
    g_walking = 0;
    RA_purgeCache();
    // The walk has put its own pages in place of the shown one, so a page load is asked for to
    // bring a proper page back.
    if (CodesysPageMode != 3) VM_requestNewPage(VM_REQ_PAGE);

    if (action == VM_WALK_IMPORT) {
        char ini[VM_PATH_SIZE];
        // Four bytes are left free for ".ini", should the start file have no extension.
        STR_copy(ini, VM_getStartFile(), sizeof ini - 4);
        if (!ini[0])
            STR_copy(ini, "default.ini", sizeof ini);
        else
            replaceExtension(ini, sizeof ini, "ini");
        // A size given by the caller wins over the largest page found. If no page loaded, both
        // maxima are 0 and VM_writeProjectIni takes the current page size. This runs before
        // finish, so export_en is still 2.
        VM_writeProjectIni(url, ini, w ? w : maxW, h ? h : maxH);
    }
    return finish(0);
}
