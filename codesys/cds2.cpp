// CODESYS V2 project loading, the download-id check, forced preloading, zipped files, the XML
// reader driver and the page conversion pass sequence.
#include "codesys/cds2.h"

#include "codesys/cds2_alarms.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_dialogs.h"
#include "codesys/cds2_encoding.h"
#include "codesys/cds2_export.h"
#include "codesys/cds2_expressions.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_project.h"
#include "codesys/cds2_texts.h"
#include "comm/file_cache.h"
#include "comm/html_list.h"
#include "comm/opc_xml.h"
#include "comm/start_page.h"
#include "engine/page_loading.h"
#include "engine/painter_factory.h"
#include "foundation/archive.h"
#include "foundation/builtin_pages.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/containers.h"
#include "values/redundancy.h"
#include "values/symbols.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kProjectFile = "visu_ini.xml";
constexpr const char *kAlarmFile = "alm_ini.xml";
constexpr unsigned kTraceProgress = 0x10000; // "debug.flags": progress of a conversion

CDS_Work *g_work = nullptr;
int g_parseDepth = 0; // XML files read inside another one (references)

void forgetWork() {
    g_work = nullptr;
}

int debugLevel() {
    return QP_Settings.debug_level & 0xff;
}

void progress(const char *line) {
    if (OEM_debugFlags() & kTraceProgress) LOG_printStr(0, "%s", line);
}

// The callbacks of each reader mode.
struct ModeCallbacks {
    XR_Callback start, text, end;
};
constexpr ModeCallbacks kModes[] = {
    {CDS2_onElementStart, CDS2_onCharData, CDS2_onElementEnd},       // 0 conversion pass
    {CDS2_onTextListStart, CDS2_onTextListText, CDS2_onTextListEnd}, // 1 text lists
    {CDS2_onProjectStart, CDS2_onProjectText, CDS2_onProjectEnd},    // 2 "visu_ini.xml"
    {CDS2_onPreparseStart, CDS2_onPreparseText, CDS2_onPreparseEnd}, // 3 pre-parse
    {CDS2_onAlarmExportStart, CDS2_onAlarmExportText, CDS2_onAlarmExportEnd}, // 4 alarm export
    {CDS2_onAlarmConfigStart, CDS2_onAlarmConfigText, CDS2_onAlarmConfigEnd}, // 5 alarm configuration
};

// What a reader's source word points at: the stream, read a piece at a time.
struct ParseSource {
    RES_Handle handle;
    char name[RA_NAME_SIZE]; // the file's name up to its first '.', upper case
    unsigned char piece[4096];
    int pos = 0, fill = 0;
};

int nextByte(XR_Reader *reader) {
    auto *s = static_cast<ParseSource *>(reader->source);
    if (s->pos >= s->fill) {
        s->fill = RES_read(s->piece, 1, sizeof s->piece, s->handle);
        s->pos = 0;
        if (s->fill <= 0) return -1;
    }
    return s->piece[s->pos++];
}

// The name of an entry of a project zip that may be unpacked for file: the file itself, or a
// name of bytes the RAM disk cannot match (the archive's name stands for it then). Never a path.
bool wantedEntry(const char *entry, const char *file) {
    if (std::strpbrk(entry, "/\\") || std::strstr(entry, "..")) return false;
    if (STR_equalNoCase(entry, file)) return true;
    for (const char *p = entry; *p; p++)
        if (static_cast<unsigned char>(*p) >= 0x80) return true;
    return false;
}

// Unpacks the entries of archive that stand for file; the number written.
int extractFor(const char *archive, const char *file) {
    ZIP_FileFuncs funcs;
    ZIP_initFileFuncs(&funcs);
    zlib_filefunc_def reading = funcs.reading;
    unzFile zip = unzOpen2(archive, &reading);
    if (!zip) return 0;
    int count = 0;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char entry[RA_NAME_SIZE];
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (info.size_filename >= sizeof entry) continue;
        entry[info.size_filename] = 0;
        if (!wantedEntry(entry, file)) {
            LOG_printStr(0, "CDS: zip entry refused: %s\n", entry);
            continue;
        }
        const int x = ZIP_extractEntry(zip, nullptr, 1, archive, &funcs);
        if (x == 0) count++;
        else if (x != ZIP_SKIPPED) break;
    }
    unzClose(zip);
    return count;
}

// The zipped form of a name: "plc_visu.xml" -> "plc_visu_xml.zip" (lower case).
void zipName(char *out, int size, const char *name) {
    STR_copy(out, name, size - 4);
    STR_toLower(out);
    const size_t n = std::strlen(out);
    if (n >= 4 && out[n - 4] == '.') out[n - 4] = '_';
    STR_append(out, ".zip", size);
}

void replaceExtension(char *path, const char *extension) {
    const size_t n = std::strlen(path);
    if (n >= 4) std::memcpy(path + n - 4, extension, 4);
}

// The page writer fills RAM-disk files named "RA://..." only: the finished page is moved to the
// name the page engine opens. 1 moved.
int moveRamFile(const char *from, const char *to) {
    const int in = RA_open(from, "rb");
    if (in < 0) return 0;
    const int out = RA_open(to, "wb");
    int ok = out >= 0;
    char piece[4096];
    for (int n; ok && (n = RA_read(piece, 1, sizeof piece, in)) > 0;)
        ok = RA_write(piece, 1, n, out) == n;
    RA_close(in);
    if (out >= 0) RA_close(out);
    RA_delete(from);
    if (!ok) RA_delete(to);
    return ok;
}

// Every failure of a conversion: logged with the XML path, the path back to ".teq".
int conversionFailed(char *path, const char *format, const char *xml) {
    LOG_error(0, format, xml);
    replaceExtension(path, ".teq");
    CDS_freeWork();
    return 404;
}

} // namespace

// ---- Work buffers ------------------------------------------------------------------------------------

CDS_Work *CDS_allocWork() {
    MU_setClearHook(3, forgetWork);
    g_work = static_cast<CDS_Work *>(MU_allocHeap3(sizeof(CDS_Work)));
    if (g_work) g_work->scratchIndex = 3;
    return g_work;
}

void CDS_freeWork() {
    g_work = nullptr;
}

CDS_Work *CDS_work() {
    return g_work;
}

void CDS_scratchPut(const char *text) {
    if (!g_work) return;
    g_work->scratchIndex = (g_work->scratchIndex + 1) & (CDS_SCRATCH_SLOTS - 1);
    STR_copy(g_work->scratch[g_work->scratchIndex], text ? text : "", CDS_SCRATCH_SIZE);
}

const char *CDS_scratchGet(int n) {
    if (!g_work || n < 0 || n >= CDS_SCRATCH_SLOTS) return "";
    return g_work->scratch[(g_work->scratchIndex - n) & (CDS_SCRATCH_SLOTS - 1)];
}

const char *CDS_parsedFileName(XR_Reader *reader) {
    return reader && reader->source ? static_cast<ParseSource *>(reader->source)->name : "";
}

int CDS_attributeValue(const char *tag, int index, char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!tag) return 0;
    for (const char *p = tag; (p = std::strchr(p, '"')) != nullptr;) {
        const char *end = std::strchr(p + 1, '"');
        if (!end) return 0;
        if (index-- == 0) {
            const int n = int(end - p - 1) < size - 1 ? int(end - p - 1) : size - 1;
            std::memcpy(out, p + 1, size_t(n));
            out[n] = 0;
            return 1;
        }
        p = end + 1;
    }
    return 0;
}

// ---- Names -----------------------------------------------------------------------------------------

char *CDS_baseName(char *path) {
    if (!path) return path;
    const char *cut = std::strrchr(path, '\\');
    if (const char *slash = std::strrchr(path, '/'); slash && (!cut || slash > cut)) cut = slash;
    if (cut) std::memmove(path, cut + 1, std::strlen(cut + 1) + 1);
    return path;
}

char *CDS_stripLeadingDot(char *symbol) {
    if (symbol && symbol[0] == '.') std::memmove(symbol, symbol + 1, std::strlen(symbol));
    return symbol;
}

char *CDS_normalizeName(char *name) {
    if (!name) return name;
    const char *plc = SP_plcName();
    if (isOpcXmlTarget() && plc[0] && STR_startsWith(plc, name)) return name;
    // A container placeholder inside the name ("arr[1+@COFF_$BS12_tblRowInd.1@]", a table row)
    // names a container, whose names keep their case. An '@' without a partner opens none.
    for (char *p = name; *p;) {
        char *open = std::strchr(p, '@');
        char *close = open ? std::strchr(open + 1, '@') : nullptr;
        char *end = close ? open : p + std::strlen(p);
        const char keep = *end;
        *end = 0;
        STR_toLower(p);
        *end = keep;
        if (!close) break;
        p = close + 1;
    }
    return name;
}

bool CDS_isRunTimeName(const char *name) {
    return name && (std::strstr(name, "@CO") || std::strstr(name, "@PPO"));
}

char *CDS_variableName(char *out, int size, const char *text) {
    STR_copy(out, text, size);
    STR_trim(out);
    CDS_normalizeName(out);
    return CDS_stripLeadingDot(out);
}

const TcrEntry *CDS_addVariable(const char *name, const char *addressText) {
    if (!name || !*name || !addressText) return nullptr;
    int part[4] = {0, 0, 0, 0};
    if (!CDS2_readIntegers(addressText, 4, INT32_MIN, INT32_MAX, part)) {
        CDS2_logBadNumber(name, "variable", addressText);
        return nullptr;
    }
    char address[64];
    std::snprintf(address, sizeof address, "%d,%d,%d,%d", part[0], part[1], part[2], part[3]);
    char range[64];
    CDS2_typeRange(range, part[3], part[2], sizeof range);
    ENG_Guard lock;
    return TCR_addEntry(name, address, range, 0);
}

// ---- XML reader driver -------------------------------------------------------------------------------

int CDS_parseXml(const char *file, int mode) {
    if (!file || mode < 0 || mode >= int(sizeof kModes / sizeof kModes[0])) return CDS_XML_OPEN_FAILED;
    ParseSource source;
    source.handle = RES_open(file, "r");
    if (source.handle < 0) return CDS_XML_OPEN_FAILED;
    if (QP_Settings.export_en) {
        LOG_printInt(0, "- ParseXML mode: %d, ", mode);
        LOG_printStr(0, "%s\n", file);
        if (mode == CDS_MODE_CONVERT || mode == CDS_MODE_PROJECT || mode == CDS_MODE_ALARMS) CDS2_addViewToList(file);
    }
    STR_copy(source.name, file, sizeof source.name);
    source.name[std::strcspn(source.name, ".")] = 0;
    STR_toUpper(source.name);

    // A file read inside another one (a reference) gets a text buffer of its own.
    char *text = g_work && g_parseDepth == 0 ? g_work->content : static_cast<char *>(MU_allocHeap3(CDS_CONTENT_SIZE));
    auto reader = std::make_unique<XR_Reader>();
    if (!text || !reader) {
        RES_close(source.handle);
        return CDS_XML_OPEN_FAILED;
    }
    XR_init(reader.get());
    reader->source = &source;
    reader->user = source.name;
    reader->next = nextByte;
    reader->codePage = CDS_currentTable();
    reader->convert = CDS_convertText;
    reader->text = text;
    reader->textCapacity = CDS_CONTENT_SIZE;
    reader->onStart = kModes[mode].start;
    reader->onText = kModes[mode].text;
    reader->onEnd = kModes[mode].end;
    g_parseDepth++;
    const int result = XR_run(reader.get());
    g_parseDepth--;
    RES_close(source.handle);
    // A reader error or elements still open at the end: the file was damaged or cut off.
    return result < 0 || reader->depth > 0 ? CDS_XML_BROKEN : 0;
}

// ---- Zipped files ------------------------------------------------------------------------------------

int CDS_fetchCompressed(const char *name) {
    if (!name || !*name) return 0;
    if (RA_exists(name)) return 1;
    if (debugLevel() > 1) LOG_printStr(0, "Get compressed file: %s\n", name);
    if (!RA_confinedName(name) || std::strpbrk(name, "/\\") || CDS_isEngineFile(name)) {
        LOG_error(0, "CDS: compressed file refused: %s\n", name);
        return 0;
    }
    char zip[RA_NAME_SIZE];
    zipName(zip, sizeof zip, name);
    RES_Handle h = RES_open(zip, "rb"); // downloads it onto the RAM disk
    if (h < 0) return 0;
    RES_closeKeep(h);
    const int count = extractFor(zip, name);
    if (count > 0)
        LOG_printInt(0, " Decompress %d files\n", count);
    else
        LOG_error(0, "Decompression of [%s] failed!\n", zip);
    RA_delete(zip);
    return RA_exists(name);
}

int CDS_isEngineFile(const char *name) {
    return name && (STR_endsWithNoCase(name, ".teq") || STR_endsWithNoCase(name, ".req") || BIP_find(name) ||
                    STR_equalNoCase(name, "__audittrail__"))
               ? 1
               : 0;
}

int CDS_picturesCompressed() {
    const CDS_Session *s = CDS_session();
    return s && (s->flags & CDS_F_COMPRESSED) && QP_Settings.codesysGeneration == 2 ? 1 : 0;
}

// ---- Project -----------------------------------------------------------------------------------------

void CDS_loadProject() {
    if (!CDS_session()) CDS_createSession();
    CDS_Session *s = CDS_session();
    MU_clearHeap3();
    RA_purgePages(); // the pages of an earlier load are converted anew
    // The start page's options that the client follows: the mirror variable, the language
    // variable and the old text escapes.
    s->flags |= uint32_t(SP_codesysOptions()) & (CDS_F_MIRROR | CDS_F_LANGUAGE | CDS_F_OLD_SPACE_MASK);
    CDS_allocWork();
    CDS2_resetProjectReader();
    int r = CDS_parseXml(kProjectFile, CDS_MODE_PROJECT);
    if (r == CDS_XML_OPEN_FAILED && CDS_fetchCompressed(kProjectFile)) r = CDS_parseXml(kProjectFile, CDS_MODE_PROJECT);
    if (r == CDS_XML_OPEN_FAILED) LOG_error(0, "Error while parsing %s.\n", kProjectFile);
    RA_delete(kProjectFile);
    if (QP_Settings.export_en) {
        CDS_parseXml(kAlarmFile, CDS_MODE_ALARMS);
        CDS2_finishAlarmExport();
    }
    CDS_freeWork();
    CDS_preloadForcedPages();
}

void CDS_preloadForcedPages() {
    char list[CO_VALUE_SIZE];
    if (!HL_lookup("FORCEDLOAD", list, 0)) return;
    ERR_suppress(1);
    for (char *name = std::strtok(list, ","); name; name = std::strtok(nullptr, ",")) {
        STR_trim(name);
        if (!*name) continue;
        char page[RA_NAME_SIZE];
        std::snprintf(page, sizeof page, "%.250s.teq", name);
        if (VM_loadTeqFile(page, 1, 0) == 0) VM_loadLayers();
    }
    ERR_suppress(0);
}

int CDS_downloadIdValue(const char *text) {
    // Ids are compared only: one above the int range keeps its 32 bits (wrapping to a negative
    // number), so that every 32-bit id stays distinct.
    int64_t id = 0;
    if (CDS2_readInteger(text, INT32_MIN, UINT32_MAX, &id) == CDS2_NUM_OK) return int32_t(uint32_t(id));
    CDS2_logBadNumber(kProjectFile, "download-id", text);
    return 0;
}

int CDS_readDownloadId() {
    // A copy kept from an earlier read would say nothing new.
    RA_delete(kProjectFile);
    const int exportOn = QP_Settings.export_en;
    QP_Settings.export_en = 0;
    RES_Handle h = RES_open(kProjectFile, "r");
    QP_Settings.export_en = exportOn;
    if (h < 0) return 0;
    SP_Reader reader;
    SP_openStream(&reader, h);
    int id = 0;
    if (SP_findKeyword(&reader, "<download-id>")) {
        char token[257];
        SP_readToken(&reader, token, sizeof token);
        id = CDS_downloadIdValue(token);
    }
    RES_close(h);
    RA_delete(kProjectFile);
    return id;
}

int CDS_projectChanged() {
    CDS_Session *s = CDS_session();
    if (!s) return 0;
    const int id = CDS_readDownloadId();
    // No answer is no news: a controller that is away has not changed its project.
    if (id == 0) return 0;
    if (!s->downloadIdKnown) {
        s->downloadId = id;
        s->downloadIdKnown = 1;
        return 0;
    }
    if (id == s->downloadId) return 0;
    s->downloadId = id;
    return 1;
}

// ---- Pages -------------------------------------------------------------------------------------------

void CDS_notePairAddresses() {
    if (!SP_isRedundant()) return;
    char current[RED_URL_SIZE];
    if (!CO_readValue("@CURRENT_URL", current)) return;
    for (int i = 0; i < RED_UNITS; i++) {
        RED_Unit *u = RED_unit(i);
        if (u->varAddress[0] || RED_unitOf(current) != i) continue;
        char symbol[RED_NAME_SIZE];
        CDS_variableName(symbol, sizeof symbol, SP_redundancyVarName(i));
        ENG_Guard lock;
        if (const TcrEntry *entry = TCR_findBySymbol(symbol)) STR_copy(u->varAddress, TCR_address(entry), sizeof u->varAddress);
    }
}

int CDS_convertPage(char *path) {
    if (!path || !*path) return 404;
    if (!STR_endsWithNoCase(path, ".teq")) STR_append(path, ".teq", RA_NAME_SIZE);
    STR_toLower(path);
    if (BIP_find(path)) return 0; // the engine's own pages are no visualisations
    char pending[CO_VALUE_SIZE];
    if (CO_readValue("$BS512_viewjumpparams", pending) && pending[0])
        RA_delete(path); // a jump with parameters: the page is converted again
    else if (RA_exists(path))
        return 0;

    CDS_Session *s = CDS_session();
    if (!s) return 404;
    s->readCount = 0;
    MU_clearHeap3();
    char teq[RA_NAME_SIZE];
    STR_copy(teq, path, sizeof teq);
    replaceExtension(path, ".xml");
    const char *xml = path;
    if (debugLevel() >= 2) {
        LOG_printStr(0, "Parse XML: %s\n", xml);
        LOG_printInt(0, " - Heap 3 free: %d KB\n", int(MU_heapFree(3) / 1024));
    }
    if (!CDS_allocWork()) {
        replaceExtension(path, ".teq");
        return -2;
    }
    if ((s->flags & CDS_F_COMPRESSED) && !CDS_fetchCompressed(xml))
        return conversionFailed(path, "Error while parsing CoDeSys file.\n  - Compressed file not found: %s\n", xml);

    progress(" o preparing for parsing...\n");
    CDS2_prepareParse();
    progress(" o preparsing XML...\n");
    int r = CDS_parseXml(xml, CDS_MODE_PREPARSE);
    if (r == CDS_XML_OPEN_FAILED)
        return conversionFailed(path, "Error while parsing CoDeSys file.\n  - File not found: %s\n", xml);
    if (r == CDS_XML_BROKEN) {
        RA_delete(xml);
        return conversionFailed(path, "Error while parsing CoDeSys file.\n  - Broken XML: %s\n", xml);
    }
    CDS2_scaleFrames();
    s->elementCounter = 0;
    CDS_notePairAddresses();

    progress(" o generating CSV files...\n");
    if (!s->languageFilesWritten) CDS2_writeTexts();

    progress(" o generating TEQ file...\n");
    char output[RA_NAME_SIZE + 8];
    std::snprintf(output, sizeof output, "RA://%s", teq);
    if (!CDS2_beginConversion(output))
        return conversionFailed(path, "Error while parsing CoDeSys file.\n  - TEQ file not written: %s\n", xml);
    r = CDS_parseXml(xml, CDS_MODE_CONVERT);
    const int written = CDS2_appendDialogs();
    // Without its "size" before its elements the file gave no page header first, and a page
    // without one cannot be read.
    const bool started = CDS2_pageStarted();
    if (r != 0 || !started || !written || !moveRamFile(output, teq)) {
        // Half a page is no page: nothing of it stays cached.
        RA_delete(output);
        RA_delete(teq);
        RA_delete(xml);
        return conversionFailed(path, started ? "Error while parsing CoDeSys file.\n  - Broken XML: %s\n"
                                              : "Error while parsing CoDeSys file.\n  - No page size before its elements: %s\n", xml);
    }
    if (QP_Settings.export_en) CACHE_storeRamDiskFile(teq, teq);
    RA_delete(xml);
    CDS2_initLanguage();
    if (debugLevel() > 1) LOG_printInt(0, "  - Heap used: %d KB\n", int(MU_heapUsed(3) / 1024));
    CDS_freeWork();
    STR_copy(path, teq, RA_NAME_SIZE);
    return 0;
}
