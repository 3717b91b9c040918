// CODESYS WebVisu V2 value client: the session, read batches, writes, the special commands and
// their replies.
#include "codesys/cds2_client.h"

#include "codesys/cds2.h"
#include "codesys/cds2_encoding.h"
#include "codesys/cds2_texts.h"
#include "comm/cgi.h"
#include "comm/controller_post.h"
#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/http_target.h"
#include "comm/opc_xml.h"
#include "comm/start_page.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/main_loop.h"
#include "engine/page_loading.h"
#include "engine/painter_factory.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/redundancy.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A CODESYS V2 level password: its name as the project's names are keyed ("currentpasswords[n]"),
// and an address the controller reads as one's.
bool namesLevelPassword(const char *name);
bool levelPasswordAddress(const char *address);

constexpr const char *kRequestPath = "webvisu.htm";
constexpr const char *kNoCache = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr const char *kRefused = "|???|???|???|";
// A '|' inside a reply field (the bytes A7 A7 52 53 A7 A7).
constexpr std::string_view kEscapedBar = "\xA7\xA7RS\xA7\xA7";

CDS_Session g_session;
bool g_open = false;

// Heap 2 was cleared: the lists of the session lay there.
void forgetHeap2() {
    SLIST_init(&g_session.alarmGroups);
    SLIST_init(&g_session.alarmClasses);
    SLIST_init(&g_session.alarms);
    g_session.alarmTablesConverted = 0; // the configuration lay in heap 2 as well
    SLIST_init(&g_session.recipes);
    SLIST_init(&g_session.textListFiles);
    SLIST_init(&g_session.languages);
    g_session.currentRecipe = nullptr;
}

void clearSession() {
    g_session = CDS_Session{};
    forgetHeap2();
    g_session.clientId = -1;
}

const char *symbolOf(const ProcessPoint *record) {
    return record && record->entry && record->entry->symbol ? record->entry->symbol : "";
}

// The request heads.
void readHead(std::string &out, int count) {
    char head[64];
    if (g_open && (g_session.flags & CDS_F_CLIENT_ID))
        std::snprintf(head, sizeof head, "|b|%d|0|%u||%d|", g_session.clientId, VM_getPeriod(), count);
    else
        std::snprintf(head, sizeof head, "|0|%d|", count);
    out += head;
}

void writeHead(std::string &out, int count) {
    char head[64];
    if (g_open && (g_session.flags & CDS_F_CLIENT_ID))
        std::snprintf(head, sizeof head, "|c|%d||%d|", g_session.clientId, count);
    else
        std::snprintf(head, sizeof head, "|1|%d|", count);
    out += head;
}

bool hasSymbolAddress(const ProcessPoint *record) {
    return record->entry && record->entry->address && record->entry->address[0];
}

// A name that holds a placeholder (a table cell's row) is resolved at every request, as its row
// moves.
bool movingAddress(const ProcessPoint *record) {
    const char *name = record->name ? record->name : "";
    return !hasSymbolAddress(record) && (std::strchr(name, '@') || std::strchr(name, '#'));
}

// The controller address of a process value: its symbol's, else its name.
const char *addressOf(const ProcessPoint *record) {
    if (hasSymbolAddress(record)) return record->entry->address;
    const char *name = record->name ? record->name : "";
    return movingAddress(record) ? PPO_toAddress(name) : name;
}

// The variable records of the read batches as last written. A page's list is polled with the
// same records in the same order on every cycle: they are written once per state of the list and
// of the symbol tables, and the request of a cycle copies them. A batch with a value left out (the
// filtered reads) or with an address that moves is written anew each time.
struct BatchRecords {
    const SLIST_Node *from;
    int count;
    int asked;
    uint32_t markings; // g_written.markings when written (none of its values was marked then)
    std::string records;
    std::vector<ProcessPoint *> points; // the points asked for, in the records' order
    std::vector<uint8_t> addressed;     // per point: asked for by its own address (not "0|0|0|0|")
    SLIST_Node *end;                    // the node after the batch, null at the list's end
};
struct {
    uint32_t listGeneration = 0;
    uint32_t symbolGeneration = 0;
    uint32_t markings = 0; // filtered markings so far: each may mark any value
    std::vector<BatchRecords> batches;
} g_written;

// The batches written for list: only the polled list's are kept, and only while it and the
// symbol tables stay as they were.
std::vector<BatchRecords> *writtenBatches(const SLIST_List *list) {
    if (list != PPO_list()) return nullptr; // the one list whose changes are counted
    const uint32_t listGeneration = PPO_listGeneration(), symbolGeneration = TCR_generation();
    if (listGeneration != g_written.listGeneration || symbolGeneration != g_written.symbolGeneration) {
        g_written.batches.clear();
        g_written.listGeneration = listGeneration;
        g_written.symbolGeneration = symbolGeneration;
    }
    return &g_written.batches;
}

// A batch written since the last filtered marking: none of its values is marked, so every one
// is asked for again without a look at them.
const BatchRecords *writtenUnmarked(const SLIST_List *list, const SLIST_Node *from, int count) {
    if (std::vector<BatchRecords> *batches = writtenBatches(list))
        for (const BatchRecords &b : *batches)
            if (b.from == from && b.count == count && b.markings == g_written.markings) return &b;
    return nullptr;
}

// Appends the variable record of every process value of the batch that is asked for, indexed
// from 0. The batch as kept, or null when it is written anew each time.
const BatchRecords *appendRecords(std::string &request, const SLIST_List *list, SLIST_Node *from, int count,
                                  int asked) {
    std::vector<BatchRecords> *batches = writtenBatches(list);
    if (batches) {
        for (const BatchRecords &b : *batches) {
            if (b.from == from && b.count == count && b.asked == asked) {
                request += b.records;
                return &b;
            }
        }
    }
    BatchRecords batch{from, count, asked, g_written.markings, {}, {}, {}, nullptr};
    batch.records.reserve(size_t(asked) * 24); // an index and four numbers per value
    bool keep = batches != nullptr;
    int index = 0;
    SLIST_Node *n = from;
    for (int i = 0; n && i < count; i++, n = n->next) {
        const ProcessPoint *record = PPO_ofNode(n);
        if (!record) continue;
        if (record->skipMark) {
            keep = false;
            continue;
        }
        if (movingAddress(record)) keep = false;
        const char *address = addressOf(record);
        const bool addressed = CDS_appendVariable(batch.records, index++, address);
        // Asked for at a level password's address, in whatever spelling: its value stays the viewer's.
        if (addressed && !record->withheld && levelPasswordAddress(address))
            PPO_withhold(const_cast<ProcessPoint *>(record));
        if (keep) {
            batch.points.push_back(const_cast<ProcessPoint *>(record));
            batch.addressed.push_back(addressed ? 1 : 0);
        }
    }
    request += batch.records;
    if (!keep) return nullptr;
    batch.end = n;
    batches->push_back(std::move(batch));
    return &batches->back();
}

// ---- Fields of a reply ------------------------------------------------------------------------------

// Reads '|'-separated fields of reply[pos..length).
struct FieldReader {
    const char *text;
    int length;
    int pos;

    // The next field, cut to CDS_FIELD_SIZE - 1 characters; a longer one is skipped to its
    // separator, so the fields after it keep their places. False when no field is left.
    bool next(char *out) {
        if (pos >= length) return false;
        int n = 0;
        int at = pos;
        bool escaped = false; // an escaped '|' begins with A7: unescaped only then
        while (at < length && text[at] != '|') {
            if (n < CDS_FIELD_SIZE - 1) out[n++] = text[at];
            escaped |= text[at] == kEscapedBar[0];
            at++;
        }
        if (at >= length && at == pos) return false;
        out[n] = 0;
        pos = at + 1;
        if (escaped) unescape(out);
        return true;
    }

    static void unescape(char *field) {
        std::string_view f(field);
        size_t at = f.find(kEscapedBar);
        if (at == std::string_view::npos) return;
        std::string out;
        size_t from = 0;
        for (; at != std::string_view::npos; at = f.find(kEscapedBar, from)) {
            out.append(f.substr(from, at - from));
            out += '|';
            from = at + kEscapedBar.size();
        }
        out.append(f.substr(from));
        std::memcpy(field, out.c_str(), out.size() + 1);
    }
};

// A name that a page or controller gives for a RAM-disk file: inside the disk and none of the
// engine's own files (pages, request files, the audit item file).
bool writableRamName(const char *name) {
    return name && RA_confinedName(name) && !std::strpbrk(name, "/\\") && !CDS_isEngineFile(name);
}

// The session has rules for received values (of the symbols below).
bool valuesHooked() {
    return g_open && (g_session.flags & (CDS_F_LANGUAGE | CDS_F_CLIENT_ID));
}

// The session's rules for a received value of a symbol; the text to store: the field itself, or
// the client's id written into idText.
const char *hookedText(const char *symbol, const char *field, char (&idText)[16]) {
    if (!valuesHooked()) return field;
    if ((g_session.flags & CDS_F_LANGUAGE) && STR_equalNoCase(symbol, "currentlanguage") && field[0]) {
        char language[CO_VALUE_SIZE];
        STR_copy(language, field, sizeof language - 4);
        STR_toLower(language);
        STR_append(language, ".csv", sizeof language);
        if (RA_confinedName(language) && !std::strpbrk(language, "/\\")) {
            CO_writeValue("@LANGUAGE", language);
            char hide[CO_VALUE_SIZE];
            if (CO_readValue("$BS12_HideChangeLangDlg", hide) && STR_equal(hide, "1")) {
                char index[16];
                std::snprintf(index, sizeof index, "%d", CDS2_languageIndex(language));
                CO_writeValue("$BS12_tmpLanguageIndex", index);
            }
        }
    }
    if ((g_session.flags & CDS_F_CLIENT_ID) && STR_equalNoCase(symbol, "currentclientid")) {
        std::snprintf(idText, sizeof idText, "%d", g_session.clientId);
        return idText;
    }
    return field;
}

CDS_Recipe *recipeNamed(const char *name) {
    if (!g_open || !name) return nullptr;
    for (SLIST_Node *n = g_session.recipes.head; n; n = n->next) {
        auto *r = static_cast<CDS_Recipe *>(n->data);
        if (r->name && STR_equalNoCase(r->name, name)) return r;
    }
    return nullptr;
}

CDS_Recipe *selectedRecipe() {
    char name[CO_VALUE_SIZE];
    if (!CO_readValue("$BS64_receipt", name)) return nullptr;
    return recipeNamed(name);
}

// The reply of a read batch: the head skipped (its first field is the client's id in the
// client-id protocol), then one field per record that was asked for: the batch's points asked
// for when they are at hand, else those of the list from the batch's first node on. The field of
// a point asked for as "0|0|0|0|" (it has no address) keeps the others in place; it is stored for
// the page as before, but it is no answer for that point.
int parseValues(FieldReader &f, SLIST_Node *from, int count, const BatchRecords *asked) {
    char field[CDS_FIELD_SIZE];
    if (g_open && (g_session.flags & CDS_F_CLIENT_ID)) {
        if (!f.next(field)) return 0;
        int id = 0;
        if (STR_parseInt(field, &id)) g_session.clientId = id;
    }
    int stored = 0;
    const bool hooked = valuesHooked(); // else no value's symbol need be looked at
    // Without the session's rules a value is parsed and stored, nothing else: the engine lock is
    // taken once for the batch in place of once per value.
    std::optional<ENG_Guard> lock;
    if (!hooked) lock.emplace();
    auto store = [&](ProcessPoint *record, bool addressed) {
        if (!f.next(field)) return false;
        char id[16];
        const char *text = hooked ? hookedText(symbolOf(record), field, id) : field;
        if (addressed)
            PPO_storeValueByName(record, text);
        else
            PPO_storeUnasked(record, text);
        stored++;
        return true;
    };
    if (asked) {
        // The points lie apart in the heap: each is fetched a few values ahead of its store.
        const std::vector<ProcessPoint *> &points = asked->points;
        const size_t n = points.size();
        constexpr size_t kAhead = 4;
        for (size_t i = 0; i < n; i++) {
            if (i + 2 * kAhead < n) __builtin_prefetch(points[i + 2 * kAhead]);
            if (i + kAhead < n) __builtin_prefetch(points[i + kAhead]->value, 1);
            if (!store(points[i], asked->addressed[i] != 0)) break;
        }
        return stored;
    }
    SLIST_Node *n = from;
    for (int i = 0; n && i < count; i++, n = n->next) {
        ProcessPoint *record = PPO_ofNode(n);
        if (!record || record->skipMark) continue;
        if (!store(record, CDS_isAddress(addressOf(record)))) break;
    }
    return stored;
}

int parseLogin(FieldReader &f) {
    char ok[CDS_FIELD_SIZE], id[CDS_FIELD_SIZE], level[CDS_FIELD_SIZE], page[CDS_FIELD_SIZE];
    if (!f.next(ok) || !STR_equal(ok, "true")) return -1;
    if (!f.next(id)) id[0] = 0;
    if (!f.next(level)) level[0] = 0;
    if (!f.next(page)) page[0] = 0;
    id[31] = level[31] = 0; // 31 characters each
    const struct {
        const char *symbol;
        const char *text;
    } kUser[] = {{"currentuserid", id}, {"currentuserlevel", level}};
    for (const auto &u : kUser) {
        const TcrEntry *entry = TCR_findBySymbol(u.symbol);
        if (ProcessPoint *record = PPO_find(entry ? TCR_address(entry) : u.symbol))
            PPO_storeValueByName(record, u.text);
    }
    if (page[0]) VM_jumpToView(page);
    return 1;
}

int parseDirectory(FieldReader &f, const char *file) {
    if (!writableRamName(file)) {
        LOG_error(0, "CDS: Directory listing refused for the file \"%s\"\n", file ? file : "");
        return -1;
    }
    const int h = RA_open(file, "w");
    if (h < 0) return 0;
    char field[CDS_FIELD_SIZE];
    while (f.next(field)) {
        if (!field[0]) continue;
        RA_puts(field, h);
        RA_puts("\n", h);
    }
    RA_close(h);
    return 1;
}

int parseRecipe(FieldReader &f) {
    CDS_Recipe *recipe = selectedRecipe();
    if (!recipe) return 0;
    char field[CDS_FIELD_SIZE];
    int stored = 0;
    for (SLIST_Node *n = recipe->entries.head; n && f.next(field); n = n->next) {
        auto *e = static_cast<CDS_RecipeEntry *>(n->data);
        char id[16];
        STR_copy(e->value, hookedText(e->entry ? e->entry->symbol : "", field, id), sizeof e->value);
        stored++;
    }
    return stored;
}

// ---- Requests ------------------------------------------------------------------------------------

// The post of a request to "webvisu.htm" behind the page's base path (no relay prefix).
void preparePost(CTL_Post &p, const char *host, const std::string &request, int quiet) {
    p.host = host && *host ? host : nullptr;
    p.prefix = VM_getBaseUrl();
    p.path = kRequestPath;
    p.body = request.data();
    p.length = int(request.size());
    p.contentType = "text/plain";
    p.extraHeaders = kNoCache;
    p.quiet = quiet;
}

int postFailed(int status) {
    if (status <= 0) LOG_error(0, "CODESYS_readValues() failed!\n Failed to send POST command\n", nullptr);
    return status == 200 || status == 204 ? 1 : 0;
}

// Posts a request that only asks. The caller holds the client lock (the reply lies in the shared
// buffer). 1 for 200 and 204.
int CODESYS_readValues(const char *host, const std::string &request, CTL_Post &p, int quiet) {
    preparePost(p, host, request, quiet);
    int status = CTL_post(&p);
    if (status <= 0 && status != HTTP_ERR_HTTPS) {
        // No status at all: the whole request once more on a new connection.
        p.fresh = 1;
        status = CTL_post(&p);
        p.fresh = 0;
    }
    return postFailed(status);
}

// Posts a request that changes the controller (a written value, a recipe, a watch list, write
// access): once per action of the operator. It goes again only when the first never reached the
// controller; one that reached it and was answered badly, or not at all, may have been done.
int postWrite(const char *host, const std::string &request, CTL_Post &p, int quiet) {
    preparePost(p, host, request, quiet);
    p.once = 1;
    int status = CTL_post(&p);
    if (p.unsent && status != HTTP_ERR_HTTPS) status = CTL_post(&p);
    return postFailed(status);
}

// A request whose reply is parsed by type; 1 when the controller answered.
int exchange(const char *host, const std::string &request, int type, const char *name, const char *value,
             int quiet, int write) {
    CGI_Guard hold;
    CTL_Post p;
    const int ok = write ? postWrite(host, request, p, quiet) : CODESYS_readValues(host, request, p, quiet);
    if (!ok) return 0;
    // A write answered 204 succeeded as well: its value is the process value's now.
    if (type == CDS_REPLY_WRITE || (type && p.status == 200))
        CDS_parseReply(type, name, value, p.reply, p.replyLength, nullptr, 0, 0);
    return 1;
}

// Which process values of a batch are asked for. Once the server refused the number of values,
// alarm objects are asked for one field kind per request, in turn. The number asked for.
bool filteredReads() {
    return g_open && g_session.readCount != 0 && g_session.alarmGroups.count > 0;
}

int markBatch(SLIST_Node *from, int count) {
    const bool filtered = filteredReads();
    if (filtered) ++g_written.markings;
    static constexpr const char *kSuffix[4] = {nullptr, ".btstate", ".dwdate", ".dwtime"};
    const char *suffix = filtered ? kSuffix[((g_session.readCount & 0xFF) - 1) & 3] : nullptr;
    int asked = 0;
    SLIST_Node *n = from;
    for (int i = 0; n && i < count; i++, n = n->next) {
        ProcessPoint *record = PPO_ofNode(n);
        if (!record) continue;
        const char *symbol = symbolOf(record);
        record->skipMark = filtered && STR_startsWithNoCase("alarmobject_", symbol) &&
                                   !(suffix && STR_findNoCase(symbol, suffix))
                               ? 1
                               : 0;
        if (!record->skipMark) asked++;
    }
    if (filtered) {
        if (g_session.readCount < 5) LOG_printInt(g_session.readCount == 1 ? 1 : 0, "CDS: Read %d variables\n", asked);
        if (++g_session.readCount == 0) g_session.readCount = 1;
    }
    return asked;
}

int parseReply(int type, const char *name, const char *value, const char *reply, int length, SLIST_List *list,
               SLIST_Node *from, int count, const BatchRecords *asked = nullptr);

// Reads the batch of count values from the node from on; *next is the node after it.
int readBatch(const char *host, SLIST_List *list, SLIST_Node *from, int count, SLIST_Node **next) {
    // Unfiltered, a batch written whole since the last filtered marking is asked for as written.
    const BatchRecords *whole = filteredReads() ? nullptr : writtenUnmarked(list, from, count);
    const int asked = whole ? whole->asked : markBatch(from, count);
    std::string request;
    readHead(request, asked);
    if (whole) request += whole->records;
    const BatchRecords *written = whole ? whole : appendRecords(request, list, from, count, asked);
    if (written) {
        *next = written->end;
    } else {
        *next = from;
        for (int i = 0; *next && i < count; i++)
            *next = (*next)->next;
    }
    CGI_Guard hold;
    CTL_Post p;
    if (!CODESYS_readValues(host, request, p, 0)) return 0;
    if (p.status == 204) return 1;
    // The batch's first record is at hand, and its points asked for when it is kept: the reply's
    // fields go from there.
    return parseReply(CDS_REPLY_VALUES, nullptr, nullptr, p.reply, p.replyLength, list, from, count, written) >= 0
               ? 1
               : 0;
}

// ---- Commands ----------------------------------------------------------------------------------------

int commandLogin(const char *host, const char *) {
    char user[CO_VALUE_SIZE], password[CO_VALUE_SIZE];
    if (!CO_readValue("currentusername", user)) user[0] = 0;
    if (!CO_readValue("currentpassword", password)) password[0] = 0;
    CO_writeValue("currentpassword", "");
    std::string request = "|5|";
    CDS_appendValue(request, user);
    CDS_appendValue(request, password);
    STR_wipe(password, sizeof password);
    const int ok = exchange(host, request, CDS_REPLY_LOGIN, nullptr, nullptr, 1, 0);
    STR_wipe(request.data(), request.size()); // the password does not stay behind
    return ok;
}

int commandDirectory(const char *host, const char *file) {
    return exchange(host, "|2|", CDS_REPLY_DIRECTORY, nullptr, file, 0, 0);
}

int commandRecipe(const char *host, const char *value) {
    CDS_Recipe *recipe = selectedRecipe();
    if (!recipe) return 0;
    const bool write = STR_equal(value, "WRITERECEIPT");
    if (!write && !STR_equal(value, "READRECEIPT")) return 0;
    std::string request;
    if (write)
        writeHead(request, recipe->entries.count);
    else
        readHead(request, recipe->entries.count);
    int index = 0;
    for (SLIST_Node *n = recipe->entries.head; n; n = n->next) {
        const auto *e = static_cast<const CDS_RecipeEntry *>(n->data);
        CDS_appendVariable(request, index++, e->entry ? TCR_address(e->entry) : "");
        if (write) CDS_appendValue(request, e->value);
    }
    return exchange(host, request, write ? 0 : CDS_REPLY_RECIPE, nullptr, nullptr, write, write);
}

// A watch file: lines of a name, ":=" and a value; each known variable is written.
int loadWatch(const char *host, const char *file) {
    if (!RA_confinedName(file)) {
        LOG_error(0, "CDS: Watch list refused: \"%s\"\n", file);
        return 0;
    }
    RES_Handle h = RES_open(file, "r");
    if (h < 0) return 0;
    char line[512];
    int end = 0, written = 0;
    while (!end) {
        RES_readln(line, sizeof line, h, &end);
        char *assign = std::strstr(line, ":=");
        if (!assign) continue;
        *assign = 0;
        char *value = assign + 2;
        value[std::strcspn(value, ";")] = 0;
        STR_trim(value);
        // The project's names as the symbol table keeps them: any case, one leading '.' dropped.
        const TcrEntry *entry = CDS_findVariable(line);
        if (!entry) continue;
        const char *text = STR_equalNoCase(value, "true") ? "1" : STR_equalNoCase(value, "false") ? "0" : value;
        written += CDS_writeValue(host, TCR_address(entry), text);
    }
    RES_close(h);
    return written > 0 ? 1 : 0;
}

int commandWatch(const char *host, const char *value) {
    char file[CO_VALUE_SIZE];
    if (!CO_readValue("$BS64_filename", file) || !file[0]) return 0;
    if (!STR_endsWithNoCase(file, ".wtc")) STR_append(file, ".wtc", sizeof file);
    if (STR_equal(value, "LOADWATCH")) return loadWatch(host, file);
    if (!STR_equal(value, "SAVEWATCH")) return 0;
    CDS_Recipe *recipe = selectedRecipe();
    if (!recipe && g_open) recipe = g_session.currentRecipe;
    std::string request = "|3|";
    CDS_appendValue(request, file);
    for (SLIST_Node *n = recipe ? recipe->entries.head : nullptr; n; n = n->next) {
        const auto *e = static_cast<const CDS_RecipeEntry *>(n->data);
        if (!e->entry) continue;
        request += e->entry->symbol;
        request += ":=";
        request += e->value;
        request += ";\n";
    }
    return exchange(host, request, 0, nullptr, nullptr, 0, 1);
}

int commandWriteAccess(const char *host, const char *value) {
    std::string request = "|d|";
    CDS_appendValue(request, value);
    request += std::to_string(g_open ? g_session.clientId : -1) + "|";
    return exchange(host, request, 0, nullptr, nullptr, 0, 1);
}

struct Command {
    const char *name;
    int (*run)(const char *host, const char *value);
};
constexpr Command kCommands[] = {
    {"QP_CDS_login", commandLogin},       {"QP_CDS_dirlisting", commandDirectory},
    {"QP_CDS_receipt", commandRecipe},    {"QP_CDS_watch", commandWatch},
    {"QP_CDS_writeaccess", commandWriteAccess},
};

} // namespace

// ---- Session ---------------------------------------------------------------------------------------

void CDS_createSession() {
    MU_setClearHook(2, forgetHeap2);
    clearSession();
    g_open = true;
    QP_Settings.codesysGeneration = 2;
}

void CDS_destroySession() {
    CDS_endUnitProbe();
    if (!g_open) return;
    clearSession();
    g_open = false;
    if (QP_Settings.codesysGeneration == 2) QP_Settings.codesysGeneration = 0;
    CDS_resetCodePage();
}

CDS_Session *CDS_session() {
    return g_open ? &g_session : nullptr;
}

char *CDS_heap2Copy(const char *text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    ENG_Guard lock;
    auto *copy = static_cast<char *>(MU_allocHeap2(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void *CDS_heap2Alloc(size_t size) {
    ENG_Guard lock;
    return MU_allocHeap2(size);
}

const TcrEntry *CDS_findVariable(const char *name) {
    if (!name || !*name) return nullptr;
    char symbol[512]; // a watch file's line may name one
    CDS_variableName(symbol, sizeof symbol, name);
    return TCR_findBySymbol(symbol);
}

int CDS_variableAddress(const char *name, char *address, int size) {
    // Only the V2 target's names follow the rule (the OPC XML-DA client keys its own), and the
    // rule asks nothing of another target's state from the host's thread.
    if (TargetType != TT_CODESYS_V2 || !name || CDS_isAddress(name) || !address || size < 1) return 0;
    ENG_Guard lock;
    const TcrEntry *entry = CDS_findVariable(name);
    const char *found = entry ? TCR_address(entry) : nullptr;
    if (!CDS_isAddress(found)) return 0;
    STR_copy(address, found, size);
    return 1;
}

int CDS_isLevelPassword(const char *name) {
    if (!name) return 0;
    if (namesLevelPassword(name)) return 1;
    if (TargetType != TT_CODESYS_V2) return 0; // no other target reads such addresses
    ENG_Guard lock;
    // As a write and the poll find it: a variable of the project by its name, placeholders
    // resolved, any spelling of its address.
    if (const TcrEntry *entry = CDS_findVariable(name))
        if (namesLevelPassword(entry->symbol) || levelPasswordAddress(TCR_address(entry))) return 1;
    if (levelPasswordAddress(name)) return 1;
    // Placeholders resolve on the engine thread alone (a write's record); a host's read of such a
    // name is answered from its point, withheld once it was asked for at such an address.
    if (ENG_isEngineThread() || !std::strpbrk(name, "@#$")) {
        char resolved[PPO_VALUE_SIZE];
        STR_copy(resolved, PPO_toAddress(name), sizeof resolved);
        if (namesLevelPassword(resolved) || levelPasswordAddress(resolved)) return 1;
    }
    // A point once asked for at such an address (its placeholder named another row since) keeps
    // what it was given.
    const ProcessPoint *point = PPO_find(name);
    return point && point->withheld ? 1 : 0;
}

int CDS_appendHeap2(SLIST_List *list, void *element) {
    ENG_Guard lock;
    return SLIST_appendHeap2(list, element) ? 1 : 0;
}

// ---- Wire texts ----------------------------------------------------------------------------------------

namespace {

// The one reading of a controller address: four comma-separated decimal numbers, each with an
// optional '-'. With to, the parts are written there as the wire has them, each ended by '|' (one
// byte more than the address).
bool scanAddress(const char *p, char *to) {
    for (int parts = 1;; parts++) {
        if (*p == '-') {
            if (to) *to++ = '-';
            p++;
        }
        if (*p < '0' || *p > '9') return false;
        do {
            if (to) *to++ = *p;
            p++;
        } while (*p >= '0' && *p <= '9');
        if (to) *to++ = '|';
        if (parts == 4) return *p == 0;
        if (*p != ',') return false;
        p++;
    }
}

} // namespace

bool CDS_isAddress(const char *address) {
    return address && scanAddress(address, nullptr);
}

namespace {

// The numbers of a controller address as the controller reads them (decimal: leading zeros and
// the sign of a 0 say nothing), written as the project's addresses are ("%d,%d,%d,%d"). 1 with
// it in out; 0 when text is no address; -1 when a number does not fit 32 bits, which a
// controller may read as any other.
int addressAsRead(const char *text, char (&out)[48]) {
    if (!CDS_isAddress(text)) return 0;
    long long part[4] = {};
    const char *p = text;
    for (long long &v : part) {
        const bool minus = *p == '-';
        if (minus) p++;
        while (*p == '0' && p[1] >= '0' && p[1] <= '9') p++;
        for (int digits = 0; *p >= '0' && *p <= '9'; p++) {
            if (++digits > 10) return -1;
            v = v * 10 + (*p - '0');
        }
        if (minus) v = -v;
        if (v < INT32_MIN || v > INT32_MAX) return -1;
        if (*p == ',') p++;
    }
    std::snprintf(out, sizeof out, "%lld,%lld,%lld,%lld", part[0], part[1], part[2], part[3]);
    return 1;
}

bool namesLevelPassword(const char *name) {
    char key[512];
    CDS_variableName(key, sizeof key, name ? name : "");
    return STR_startsWithNoCase("currentpasswords", key);
}

bool levelPasswordAddress(const char *address) {
    char read[48];
    const int r = addressAsRead(address, read);
    if (r <= 0) return r < 0;
    const TcrEntry *entry = TCR_findByAddress(read);
    return entry && namesLevelPassword(entry->symbol);
}

} // namespace

bool CDS_appendVariable(std::string &out, int index, const char *address) {
    // A poll writes one of these per value and cycle: one pass over the address, no temporaries.
    char number[16];
    char *end = std::to_chars(number, number + sizeof number - 1, index).ptr;
    *end++ = '|';
    out.append(number, end);
    const size_t from = out.size();
    out.resize(from + (address ? std::strlen(address) : 0) + 1);
    if (!address || !scanAddress(address, out.data() + from)) {
        out.resize(from);
        out += "0|0|0|0|"; // keeps the reply's fields in their places
        return false;
    }
    return true;
}

void CDS_appendValue(std::string &out, const char *value) {
    for (const char *p = value ? value : ""; *p; p++) {
        out += *p;
        if (*p == '|') out += '|';
    }
    out += '|';
}

int CDS_parseReply(int type, const char *name, const char *value, const char *reply, int length,
                   SLIST_List *list, int first, int count) {
    SLIST_Node *from = list && type == CDS_REPLY_VALUES ? SLIST_nodeAt(list, first) : nullptr;
    return parseReply(type, name, value, reply, length, list, from, count);
}

namespace {

int parseReply(int type, const char *name, const char *value, const char *reply, int length, SLIST_List *list,
               SLIST_Node *from, int count, const BatchRecords *asked) {
    if (!reply) reply = "";
    if (length < 0) length = 0;
    std::string_view text(reply, size_t(length));
    if (type == CDS_REPLY_WRITE) {
        // The written value is the process value's now.
        if (ProcessPoint *record = name ? PPO_find(name) : nullptr) PPO_storeValueByName(record, value ? value : "");
        VM_requestRedraw(3);
        return 1;
    }
    if (text.empty() || text[0] != '|') return -1;
    if (text.substr(0, std::strlen(kRefused)) == kRefused) {
        LOG_printInt(1, "CDS: Too many variables: %d\n", list ? list->count : 0);
        if (g_open) g_session.readCount = 1;
        return -1;
    }
    FieldReader f{reply, length, 1};
    switch (type) {
    case CDS_REPLY_VALUES:
        return parseValues(f, from, count, asked);
    case CDS_REPLY_LOGIN:
        return parseLogin(f);
    case CDS_REPLY_DIRECTORY:
        return parseDirectory(f, value);
    case CDS_REPLY_RECIPE:
        return parseRecipe(f);
    default:
        return 0;
    }
}

} // namespace

// ---- Values ----------------------------------------------------------------------------------------

int CDS_readAllValues(const char *host, SLIST_List *list) {
    if (!list || !list->head) return 1;
    for (SLIST_Node *n = list->head; n;)
        if (!readBatch(host, list, n, CDS_READ_BATCH, &n)) return 0;
    return 1;
}

int CDS_writeValue(const char *host, const char *address, const char *value) {
    if (!address) return 0;
    if (!value) value = "";
    if (STR_startsWith("QP_CDS_", address)) {
        for (const Command &c : kCommands)
            if (STR_equal(c.name, address)) return c.run(host, value);
        return 0;
    }
    if (!CDS_isAddress(address)) {
        // A variable named by its symbol, as the project declares it or as the page keys it.
        const TcrEntry *entry = CDS_findVariable(address);
        if (entry && CDS_isAddress(TCR_address(entry))) address = TCR_address(entry);
    }
    if (!CDS_isAddress(address)) {
        // Sent as 0,0,0,0 it would write into whatever variable lies there.
        LOG_error(0, "CDS: Write refused, not a controller address: \"%s\"\n", address);
        return 0;
    }
    char text[PPO_VALUE_SIZE];
    STR_copy(text, value, sizeof text);
    const char *mirror = VM_getPagePpo();
    if (mirror[0] && STR_equal(mirror, address)) STR_toUpper(text);
    std::string request;
    writeHead(request, 1);
    CDS_appendVariable(request, 0, address);
    CDS_appendValue(request, text);
    return exchange(host, request, CDS_REPLY_WRITE, address, text, 1, 1);
}

void CDS_refreshSessionValues() {
    if (!g_open) return;
    if (g_session.flags & CDS_F_MIRROR) {
        const char *mirror = VM_getPagePpo();
        PPO_register(mirror[0] ? mirror : "currentvisu");
    }
    if (g_session.flags & CDS_F_LANGUAGE) PPO_register("currentlanguage");
    // The shown unit of a redundant pair tells in every read whether it is still the active one.
    CDS_notePairAddresses();
    const int unit = SP_isRedundant() ? RED_currentUnit() : -1;
    if (unit >= 0 && RED_unit(unit)->varAddress[0]) {
        char symbol[RED_NAME_SIZE];
        CDS_variableName(symbol, sizeof symbol, SP_redundancyVarName(unit));
        const TcrEntry *entry = TCR_findBySymbol(symbol);
        PPO_register(entry ? symbol : RED_unit(unit)->varAddress);
    }
}

namespace {

// The read of the other unit's status variable under way.
struct UnitProbe {
    WI_Transfer *transfer = nullptr;
    WI_Request request;
    HttpResponseInfo record{};
    std::string url, body; // the request points into both until it ends
    int unit = -1;
    uint32_t started = 0, bound = 0;
};
UnitProbe g_probe;

// The status variable's text of a probe's reply: its last field (a server of the client-id
// protocol puts its id first). 1 with it in out.
int probeValue(const WI_Request &r, char *out, int size) {
    if (r.status != 200 || !r.data || r.dataLength < 1 || r.data[0] != '|') return 0;
    const int length = int(r.dataLength);
    if (std::string_view(r.data, size_t(length)).substr(0, std::strlen(kRefused)) == kRefused) return 0;
    FieldReader f{r.data, length, 1};
    char field[CDS_FIELD_SIZE];
    bool any = false;
    while (f.next(field)) {
        STR_copy(out, field, size);
        any = true;
    }
    return any ? 1 : 0;
}

} // namespace

int CDS_beginUnitProbe(int unit, uint32_t boundMs) {
    CDS_endUnitProbe();
    const RED_Unit *u = RED_unit(unit);
    // The unit's own address of its status variable, else this project's (the pair runs one).
    char address[RED_NAME_SIZE];
    STR_copy(address, u->varAddress, sizeof address);
    if (!address[0]) {
        char symbol[RED_NAME_SIZE];
        CDS_variableName(symbol, sizeof symbol, SP_redundancyVarName(unit));
        ENG_Guard lock;
        const TcrEntry *entry = TCR_findBySymbol(symbol);
        STR_copy(address, entry ? TCR_address(entry) : "", sizeof address);
    }
    char start[RED_URL_SIZE];
    RED_copyUrl(unit, start, sizeof start); // the host may write it meanwhile
    if (!CDS_isAddress(address) || !URL_isHttp(start)) return 0;
    // "webvisu.htm" beside the unit's start page, on a request of its own (libcurl) beside the
    // shown unit's connection.
    UnitProbe &p = g_probe;
    p.url.assign(start, std::strcspn(start, "?#"));
    const size_t host = p.url.find("://") + 3;
    const size_t slash = p.url.find_last_of('/');
    p.url.resize(slash == std::string::npos || slash < host ? p.url.size() : slash);
    p.url += '/';
    p.url += kRequestPath;
    p.body = "|0|1|";
    CDS_appendVariable(p.body, 0, address);
    p.request = WI_Request{};
    p.request.url = p.url.c_str();
    p.request.method = WI_POST;
    p.request.body = p.body.data();
    p.request.bodyLength = int(p.body.size());
    p.request.contentType = "text/plain";
    p.request.noCache = 1;
    p.request.response = &p.record; // not the engine's last response
    p.request.maxBody = 4096;       // one field is asked for
    p.unit = unit;
    p.started = SYS_tickCount();
    p.bound = boundMs;
    p.transfer = WI_begin(&p.request);
    if (!p.transfer) {
        WI_releaseRequest(&p.request);
        return 0;
    }
    return 1;
}

int CDS_unitProbeRunning() {
    return g_probe.transfer ? 1 : 0;
}

int CDS_takeUnitProbe(int *unit, char *out, int size) {
    UnitProbe &p = g_probe;
    if (!p.transfer) return CDS_PROBE_PENDING;
    // A unit that does not answer is given up on after the bound, never waited for.
    const bool ended = WI_step(p.transfer) != 0;
    if (!ended && SYS_tickCount() - p.started < p.bound) return CDS_PROBE_PENDING;
    WI_end(p.transfer);
    p.transfer = nullptr;
    if (unit) *unit = p.unit;
    if (out && size > 0) out[0] = 0;
    const int answered = out && size > 0 ? probeValue(p.request, out, size) : 0;
    WI_releaseRequest(&p.request);
    return answered ? CDS_PROBE_ANSWERED : ended ? CDS_PROBE_FAILED : CDS_PROBE_SILENT;
}

void CDS_endUnitProbe() {
    if (!g_probe.transfer) return;
    WI_end(g_probe.transfer);
    g_probe.transfer = nullptr;
    WI_releaseRequest(&g_probe.request);
}

void CDS_afterPageLoad() {
    const bool background = VM_getLayerMode() != VM_LAYER_MAIN && VM_getLayerMode() != VM_LAYER_DIALOG;
    const bool dialog = DLG_isLoading() || VM_getLayerMode() == VM_LAYER_DIALOG;
    if (!background && !dialog) CDS_refreshSessionValues();
    if (isOpcXmlTarget() && !dialog) {
        const char *host = HTTP_targetAddress();
        OPCXML_setTakeTypes();
        OPCXML_readAll(host, PPO_subscriptionList());
        OPCXML_readAll(host, PPO_list());
    }
}
