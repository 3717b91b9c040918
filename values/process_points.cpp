// Process-point list and value refresh.
#include "values/process_points.h"

#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_net.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "foundation/textconv.h"
#include "values/containers.h"
#include "values/links.h"
#include "values/name_index.h"
#include "values/placeholders.h"
#include "values/redundancy.h"
#include "values/symbols.h"
#include "values/value_access.h"
#include "values/value_kinds.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

PpoList g_list{};
PpoList g_subscriptions{};
// Points that another thread registers (a host's read of a name the poll does not know yet) wait
// here, indexed, until the engine thread links them into the polled list: the refresh walks that
// list without the lock while its requests are under way, so only the engine thread changes it.
PpoList g_arrivals{};
NIX_Table g_index{}; // created by the first PPO_add, in heap 1

std::atomic<int> g_valuesValid{0};
std::atomic<int> g_orderChanged{0};
unsigned g_refreshCounter = 0;
std::atomic<unsigned> g_failures{0};
std::atomic<unsigned> g_failureLimit{PPO_DEFAULT_FAILURE_LIMIT};
// Tick of the last refresh that brought values (or of the first poll of the list); 0 unknown.
std::atomic<uint32_t> g_freshSince{0};
unsigned g_added = 0;
uint32_t g_listGeneration = 0; // PPO_listGeneration
char *g_orderBuffer = nullptr; // heap 2; also the reply buffer of reads
char *g_lastOrder = nullptr;   // heap 2

ProcessPoint *newRecord(const char *name) {
    size_t len = std::strlen(name);
    auto *record = static_cast<ProcessPoint *>(MU_allocHeap1(sizeof(ProcessPoint)));
    char *nameCopy = record ? static_cast<char *>(MU_allocHeap1Uninit(len + 1)) : nullptr; // copied below
    char *value = nameCopy ? static_cast<char *>(MU_allocHeap1(PPO_VALUE_SIZE)) : nullptr;
    if (!value) return nullptr;
    std::memcpy(nameCopy, name, len + 1);
    record->name = nameCopy;
    record->value = value;
    return record;
}

bool inRange(const void *p, const void *from, const void *to) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(from) && a < reinterpret_cast<uintptr_t>(to);
}

// Unlinks the nodes whose node, record or name lies in the range heap 1 gives back.
void dropFromList(PpoList &list, const void *from, const void *to) {
    PpoNode *last = nullptr;
    for (PpoNode **link = &list.head; *link;) {
        PpoNode *n = *link;
        const ProcessPoint *r = PPO_ofNode(n);
        if (inRange(n, from, to) || inRange(r, from, to) || inRange(r->name, from, to)) {
            *link = n->next;
            list.count--;
        } else {
            last = n;
            link = &n->next;
        }
    }
    list.tail = last;
}

// Heap 1 rolls back (a page or dialog that failed or closed) or is cleared: the points it
// registered there, and their index entries, go with it. Runs before the range is released
// and must not allocate: an index whose bucket array went is built anew by the next PPO_add.
void releaseRange(const void *from, const void *to) {
    ENG_Guard lock;
    g_listGeneration++;
    dropFromList(g_list, from, to);
    dropFromList(g_arrivals, from, to);
    dropFromList(g_subscriptions, from, to);
    NIX_dropRange(&g_index, from, to);
}

int append(PpoList &list, ProcessPoint *record) {
    static const bool hooked = MU_setRollbackHook(releaseRange);
    (void)hooked;
    auto *node = static_cast<PpoNode *>(MU_allocHeap1(sizeof(PpoNode)));
    if (!node) return 0;
    g_listGeneration++;
    node->data = record;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    list.count++;
    return 1;
}

// Engine thread, under the lock: the points other threads registered join the polled list.
void takeArrivals() {
    if (!g_arrivals.head) return;
    if (g_list.tail)
        g_list.tail->next = g_arrivals.head;
    else
        g_list.head = g_arrivals.head;
    g_list.tail = g_arrivals.tail;
    g_list.count += g_arrivals.count;
    g_arrivals = PpoList{};
    g_listGeneration++;
}

// Under the lock: a new point joins the polled list on the engine thread (after the arrivals, so
// that the list keeps the order in which names were registered), the arrivals on any other.
int appendNew(ProcessPoint *record) {
    if (!VL_links()->onEngineThread()) return append(g_arrivals, record);
    takeArrivals();
    return append(g_list, record);
}

ProcessPoint *findLocked(const char *name) {
    if (!name) return nullptr;
    if (NIX_exists(&g_index)) return static_cast<ProcessPoint *>(NIX_get(&g_index, name));
    for (const PpoList *list : {&g_list, &g_arrivals})
        for (PpoNode *n = list->head; n; n = n->next) {
            if (std::strcmp(PPO_ofNode(n)->name, name) == 0) return PPO_ofNode(n);
        }
    return nullptr;
}

// Decimal value of a text, clamped to int; 0 when it is no number.
int decimalOf(const char *text) {
    if (!text) return 0;
    long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// Elements the protocols transfer for a string point.
uint8_t elementCount(const char *name, const TcrEntry *entry, int kind) {
    if (kind == VK_MW_STRING) {
        int n = decimalOf(TCR_field1Value(entry));
        return n > 0 ? static_cast<uint8_t>(n > 128 ? 128 : n) : 1;
    }
    if (kind == VK_STRING && VendorCode == VC_WAGO && std::strncmp(name, "MD", 2) == 0) {
        int n = decimalOf(TCR_field1Value(entry));
        if (n <= 0) return 8;
        long long words = (static_cast<long long>(n) + 3) / 4; // 4-byte words
        return static_cast<uint8_t>(words > 64 ? 64 : words);
    }
    return 0;
}

void copyValue(char *dst, const char *src) {
    STR_copy(dst, src ? src : "", PPO_VALUE_SIZE);
}

} // namespace

// ---- Registration and look-up ------------------------------------------------------------------

const char *PPO_register(const char *name) {
    if (!name || !*name) return nullptr;
    ENG_Guard lock;
    const TcrEntry *entry = TCR_findBySymbol(name);
    if (entry) {
        name = entry->address;
        TCR_registerLinked(entry);
    }
    if (PPO_add(name, entry)) g_orderChanged.store(1);
    return name;
}

int PPO_mapTextName(char *text, int size, int keepAsSymbol) {
    if (!text || !*text || size < 1) return 0;
    ENG_Guard lock;
    if (keepAsSymbol && VL_links()->loadMode() != 5) {
        char address[CO_VALUE_SIZE];
        if (!TCR_symbolToAddress(address, text)) return 0;
        STR_copy(text, address, size);
        if (TargetType == TT_OPC_XML_DA) PPO_addSubscription(text);
        return 1;
    }
    const char *name = PPO_register(text);
    if (name && name != text) {
        std::string copy = name;
        STR_copy(text, copy.c_str(), size);
    }
    return 0;
}

int PPO_add(const char *name, const TcrEntry *entry) {
    if (!name) return 0;
    ENG_Guard lock;
    if (findLocked(name)) return 0;
    ProcessPoint *record = newRecord(name);
    if (!record) return 0;
    if (!appendNew(record)) return 0;
    g_added++;
    record->entry = entry;
    VL_links()->resetReadLog();
    if (entry) {
        int kind = TCR_valueKind(entry);
        record->kind = static_cast<uint8_t>(kind);
        record->elementCount = elementCount(name, entry, kind);
    }
    if (!NIX_exists(&g_index)) {
        if (!NIX_create(&g_index, PPO_INDEX_BUCKETS, MU_allocHeap1)) return 0;
        // Points that outlived an index rolled back with a dialog are indexed again.
        for (const PpoList *list : {&g_list, &g_arrivals})
            for (PpoNode *n = list->head; n; n = n->next)
                if (PPO_ofNode(n) != record) NIX_put(&g_index, PPO_ofNode(n)->name, PPO_ofNode(n));
    }
    if (!NIX_put(&g_index, record->name, record)) {
        LOG_error(0, "Failed to add PPO name \"%s\"", name);
        return 0;
    }
    return 1;
}

ProcessPoint *PPO_find(const char *name) {
    ENG_Guard lock;
    return findLocked(name);
}

ProcessPoint *PPO_findKept(const char *name, PPO_KeptPoint *kept) {
    ENG_Guard lock;
    if (kept->point && kept->generation == g_listGeneration) return kept->point;
    kept->point = findLocked(name);
    kept->value = kept->point ? kept->point->value : nullptr;
    kept->generation = g_listGeneration;
    return kept->point;
}

ProcessPoint *PPO_get(const char *name) {
    return PPO_find(name);
}

ProcessPoint *PPO_findByResolvedName(const char *text) {
    if (!text) return nullptr;
    ENG_Guard lock;
    for (const PpoList *list : {&g_list, &g_arrivals})
        for (PpoNode *n = list->head; n; n = n->next) {
            if (std::strcmp(PH_resolve(PPO_ofNode(n)->name), text) == 0) return PPO_ofNode(n);
        }
    return nullptr;
}

int PPO_count() {
    ENG_Guard lock;
    if (VL_links()->onEngineThread()) takeArrivals(); // what it counts is what it polls
    return g_list.count;
}

PpoList *PPO_list() {
    return &g_list;
}

uint32_t PPO_listGeneration() {
    ENG_Guard lock;
    return g_listGeneration;
}

PpoList *PPO_subscriptionList() {
    return &g_subscriptions;
}

int PPO_addSubscription(const char *name) {
    if (!name) return 0;
    ENG_Guard lock;
    ProcessPoint *record = newRecord(name);
    return record && append(g_subscriptions, record) ? 1 : 0;
}

ProcessPoint *PPO_findSubscription(const char *name) {
    if (!name) return nullptr;
    ENG_Guard lock;
    for (PpoNode *n = g_subscriptions.head; n; n = n->next) {
        if (std::strcmp(PPO_ofNode(n)->name, name) == 0) return PPO_ofNode(n);
    }
    return nullptr;
}

unsigned PPO_addedCount() {
    ENG_Guard lock;
    return g_added;
}

// ---- Values ---------------------------------------------------------------------------------------

namespace {

thread_local bool t_hostRead = false; // PPO_HostRead

// The point's text into out, or nothing for a host when the point is withheld.
void copyOut(const ProcessPoint *record, char *out, int size) {
    if (record->withheld && t_hostRead)
        out[0] = 0;
    else
        STR_copy(out, record->value, size < PPO_VALUE_SIZE ? size : PPO_VALUE_SIZE);
}

} // namespace

PPO_HostRead::PPO_HostRead() : outer_(!t_hostRead) {
    t_hostRead = true;
}

PPO_HostRead::~PPO_HostRead() {
    if (outer_) t_hostRead = false;
}

int PPO_copyValue(const char *name, char *out, int size) {
    if (!out || size < 1) return 0;
    ENG_Guard lock;
    ProcessPoint *record = findLocked(name);
    if (!record) {
        out[0] = 0;
        LOG_printStr(1, "Undefined PPO \"%s\"\n", name ? name : "");
        return 0;
    }
    copyOut(record, out, size);
    return 1;
}

int PPO_copyAnswer(const char *name, char *out, int size) {
    if (!out || size < 1) return 0;
    ENG_Guard lock;
    const ProcessPoint *record = findLocked(name);
    if (!record || !record->answered) {
        out[0] = 0;
        return 0;
    }
    copyOut(record, out, size);
    return 1;
}

char *PPO_valuePtr(const char *name) {
    ENG_Guard lock;
    ProcessPoint *record = findLocked(name);
    if (!record) {
        LOG_printStr(1, "Undefined PPO \"%s\"\n", name ? name : "");
        return nullptr;
    }
    return record->value;
}

const char *PPO_resolveName(const char *name, const TcrEntry **entryOut) {
    if (!name) return name;
    // A symbol's name stands for its controller address, placeholders or none.
    const char *resolved = PH_resolve(name);
    if (!resolved) return name;
    // Every host value is resolved once per cycle: without symbols no lock is taken.
    if (TCR_isEmpty()) return resolved;
    ENG_Guard lock;
    const TcrEntry *entry = TCR_findBySymbol(resolved);
    if (entry) {
        if (entryOut) *entryOut = entry;
        return entry->address;
    }
    return resolved;
}

const char *PPO_toAddress(const char *name) {
    return PPO_resolveName(name, nullptr);
}

namespace {

// A received text is taken as it stands when it is UTF-8 (the reply's own encoding, or the
// controller's by "EncodingPPO"), else read as Windows-1252; then converted by its entry.
// The entry that converts a value received without name hint: the point's symbol as its name
// resolves (placeholders may name another), else on a CODESYS V2 page the symbol of its address.
// A poll stores every point each cycle: a name without placeholders is looked up once per state
// of the symbol tables.
const TcrEntry *converterOf(ProcessPoint *record) {
    const uint8_t way = record->entry ? 1 : QP_Settings.codesysGeneration == 2 ? 2 : 0;
    if (!way) return nullptr;
    const uint32_t generation = TCR_generation();
    // Only a plain name keeps its way (below): a kept one needs no second look at the name.
    if (record->convertWay == way && record->convertGeneration == generation) return record->converter;
    const bool plain = !std::strpbrk(record->name, "@#$");
    const TcrEntry *entry = record->entry;
    if (way == 1)
        PPO_resolveName(record->name, &entry);
    else
        entry = TCR_findByAddress(PPO_toAddress(record->name));
    record->convertWay = plain ? way : 0;
    record->convertGeneration = generation;
    record->converter = entry;
    record->convertType = entry ? TCR_attrFieldPtr(entry, 2) : nullptr;
    record->convertRule = static_cast<uint8_t>(VAL_displayRule(record->convertType));
    return entry;
}

// ASCII reads alike in Windows-1252 and UTF-8: an ASCII text is copied as it is checked (cut as
// copyValue cuts). False, with dst to be written anew, at the first byte that is not ASCII.
bool copyAscii(char *dst, const char *src) {
    int n = 0;
    for (; n < PPO_VALUE_SIZE - 1 && src[n]; n++) {
        if (static_cast<unsigned char>(src[n]) >= 0x80) return false;
        dst[n] = src[n];
    }
    dst[n] = 0;
    return true;
}

// What a store makes of the point's answered flag: the controller answered it (Given), the text
// is none of its answers and the point waits for one (None), or the flag stays as it was (Kept).
enum class Answer { Given, None, Kept };

int storeValue(ProcessPoint *record, const char *nameHint, const char *text, bool utf8,
               Answer answer = Answer::Given) {
    if (!record) return 0;
    ENG_Guard lock;
    if (!text) text = "";
    if (answer != Answer::Kept) record->answered = answer == Answer::Given ? 1 : 0;
    if (copyAscii(record->value, text)) {
        // taken as it stands in either encoding
    } else if (utf8 || VL_links()->encodingUtf8()) {
        copyValue(record->value, text);
    } else {
        int codePage = 1252;
        SYS_convertCodePage(record->value, text, PPO_VALUE_SIZE, &codePage);
    }
    if (!record->entry && nameHint) {
        if (const TcrEntry *entry = TCR_findByAddress(nameHint)) VAL_fromController(entry, record->value);
    } else if (const TcrEntry *entry = converterOf(record)) {
        VAL_fromControllerAs(entry, record->convertType, record->convertRule, record->value);
    }
    return 1;
}

} // namespace

int PPO_storeValue(ProcessPoint *record, const char *nameHint, const char *text) {
    return storeValue(record, nameHint, text, false);
}

int PPO_storeUtf8Value(ProcessPoint *record, const char *nameHint, const char *text) {
    return storeValue(record, nameHint, text, true);
}

int PPO_storeValueByName(ProcessPoint *record, const char *text) {
    return PPO_storeValue(record, nullptr, text);
}

int PPO_storeUnasked(ProcessPoint *record, const char *text) {
    return storeValue(record, nullptr, text, false, Answer::None);
}

int PPO_storeUnanswered(ProcessPoint *record, const char *nameHint, const char *text) {
    return storeValue(record, nameHint, text, false, Answer::Kept);
}

void PPO_markAnswered(ProcessPoint *record) {
    if (!record) return;
    ENG_Guard lock;
    record->answered = 1;
}

void PPO_forgetAnswer(ProcessPoint *record) {
    if (!record) return;
    ENG_Guard lock;
    record->answered = 0;
}

void PPO_withhold(ProcessPoint *record) {
    if (!record) return;
    ENG_Guard lock;
    record->withheld = 1;
}

int PPO_convertValue(ProcessPoint *record) {
    if (!record) return 0;
    ENG_Guard lock;
    if (record->entry) VAL_fromController(converterOf(record), record->value);
    return 1;
}

namespace {

// A text for the point of name, its escapes decoded in a copy (the caller's text stays as it was).
int storeDecoded(ProcessPoint *record, const char *name, const char *text, int size, Answer answer) {
    char decoded[PPO_VALUE_SIZE];
    STR_copy(decoded, text ? text : "", size > 0 && size < PPO_VALUE_SIZE ? size : PPO_VALUE_SIZE);
    URL_decodePercent(decoded);
    return storeValue(record, name, decoded, false, answer);
}

} // namespace

int PPO_showOperatorValue(const char *name, const char *text, int taken) {
    if (!name) return 0;
    ENG_Guard lock;
    ProcessPoint *record = findLocked(name);
    if (!record) {
        LOG_error(2002, "Failed to write on PPO !\n \"%s\"\n", name);
        return 0;
    }
    return storeDecoded(record, name, text, PPO_VALUE_SIZE, taken ? Answer::Kept : Answer::None);
}

int PPO_writeLocal(const char *name, const char *text, int size, int create) {
    if (!name) return 0;
    ENG_Guard lock;
    ProcessPoint *record = findLocked(name);
    if (record) return storeDecoded(record, name, text, size, Answer::Given);
    if (create) {
        record = newRecord(name);
        if (record && appendNew(record)) {
            if (NIX_exists(&g_index)) NIX_put(&g_index, record->name, record);
            return PPO_storeValue(record, name, text);
        }
    }
    LOG_error(2002, "Failed to write on PPO !\n \"%s\"\n", name);
    return 0;
}

namespace {
// The page's values are the "Not available" that failed refreshes left (the host hears of each
// change: a window may say so).
std::atomic<int> g_lost{0};

void setLost(int lost) {
    if (g_lost.exchange(lost) != lost) SYS_noticeHost();
}
} // namespace

int PPO_fillNotAvailable() {
    {
        ENG_Guard lock;
        for (PpoNode *n = g_list.head; n; n = n->next)
            copyValue(PPO_ofNode(n)->value, "Not available");
    }
    setLost(1);
    return 0;
}

int PPO_valuesLost() {
    return g_lost.load();
}

int PPO_valuesValid() {
    ENG_Guard lock;
    return g_list.count == 0 ? 1 : g_valuesValid.load();
}

void PPO_setValuesValid(int valid) {
    g_valuesValid.store(valid ? 1 : 0);
}

// ---- List life ------------------------------------------------------------------------------------

void PPO_truncateList(int n) {
    ENG_Guard lock;
    if (n < 0) n = 0;
    if (n >= g_list.count) return;
    g_listGeneration++;
    PpoNode *last = nullptr;
    PpoNode *node = g_list.head;
    for (int i = 0; i < n; i++) {
        last = node;
        node = node->next;
    }
    // The dropped records leave the index now; their memory goes with heap 1's roll-back.
    for (PpoNode *d = node; d; d = d->next)
        NIX_remove(&g_index, PPO_ofNode(d)->name, PPO_ofNode(d));
    if (last) {
        last->next = nullptr;
        g_list.tail = last;
    } else {
        g_list.head = g_list.tail = nullptr;
    }
    g_list.count = n;
}

int PPO_clearList() {
    ENG_Guard lock;
    if (QP_Settings.debug_level > 1) LOG_printStr(0, "Clear PPO list\n", nullptr);
    VL_links()->clearAsyncState();
    g_valuesValid.store(0);
    g_freshSince = 0; // the next page's values are measured from its first poll
    g_list = PpoList{};
    g_arrivals = PpoList{};
    g_subscriptions = PpoList{};
    g_listGeneration++;
    if (g_lastOrder) g_lastOrder[0] = 0; // the next refresh sends the order
    NIX_forget(&g_index);                // its memory goes with heap 1
    return 1;
}

char *PPO_takeOrderBuffers() {
    ENG_Guard lock;
    char *last = g_lastOrder;
    g_orderBuffer = nullptr;
    g_lastOrder = nullptr;
    return last;
}

// ---- Refresh --------------------------------------------------------------------------------------

int PPO_skipRefresh() {
    char value[CO_VALUE_SIZE];
    CO_readValue("QP_SkipPPORefresh", value);
    return std::strcmp(value, "1") == 0 ? 1 : 0;
}

namespace {

// Every 21st refresh sends the order again.
void countRefresh() {
    ENG_Guard lock;
    unsigned taken = g_refreshCounter++;
    if (taken >= 20) {
        g_refreshCounter = 0;
        g_orderChanged.store(1);
    }
}

// A refresh that failed sends the order again.
void noteRefresh(int result) {
    ENG_Guard lock;
    if (result) {
        g_orderChanged.store(0);
    } else {
        g_refreshCounter = 0;
        g_orderChanged.store(1);
    }
}

// The start of a refresh's requests: the staleness bound by which they end (0: none).
uint32_t beginRequests(unsigned period) {
    const uint32_t bound = PPO_staleBoundMs(period);
    if (!g_freshSince) g_freshSince = SYS_tickCount();
    return bound;
}

// The end of a refresh's requests, ended when their last answer came or their bound cut them:
// the values are fresh, or the failure is counted and, at the limit or the staleness bound, the
// values are lost. status: the HTTP status of the last answer, for the log.
int endRequests(int ok, uint32_t bound, uint32_t ended, int status) {
    const VL_Links *link = VL_links();
    // Values without a completed refresh for the bound are lost at once, before the failure limit.
    const uint32_t age = ended - g_freshSince;
    const bool stale = bound && age >= bound;
    if (ok) {
        g_failures.store(0);
        g_freshSince = ended;
        setLost(0);
    } else {
        g_failures.fetch_add(1);
    }
    if (!ok) {
        if (link->isStopping()) {
            g_valuesValid.store(1);
            return 1;
        }
        if (g_failures.load() < g_failureLimit.load() && !stale) return 0;
        PPO_fillNotAvailable();
        if (stale && g_failures.load() < g_failureLimit.load())
            LOG_printInt(0, "No values from the controller for %d ms\n", static_cast<int>(age));
        if (status > 0)
            LOG_errorInt(0, "Failed to update PPOs!\n HTTP code: %d\n", status);
        else
            LOG_error(0, "Failed to update PPOs!\n", nullptr);
        return 0;
    }
    g_valuesValid.store(1);
    return 1;
}

} // namespace

int PPO_refresh(int forced) {
    if (PPO_accessMode() != VAM_CONTROLLER) {
        g_valuesValid.store(1); // the host holds the values
        setLost(0);
        return 1;
    }
    if (PPO_skipRefresh()) return 0;
    countRefresh();
    const int result = PPO_update(forced || g_orderChanged.load(), VL_links()->period());
    noteRefresh(result);
    return result;
}

int PPO_beginApart(int forced, uint32_t *bound) {
    countRefresh();
    {
        ENG_Guard lock;
        takeArrivals();
    }
    const VL_Links *link = VL_links();
    *bound = beginRequests(link->period());
    const int changed = PPO_buildOrderString(link->period(), link->clientId());
    if (!forced && !changed && !g_orderChanged.load()) return 0;
    // The order goes with this poll: a change asked while it is under way is sent with the next.
    g_orderChanged.store(0);
    return 1;
}

int PPO_endApart(int ok, uint32_t bound, uint32_t ended, int status) {
    const int result = endRequests(ok, bound, ended, status);
    if (!result) noteRefresh(result);
    return result;
}

namespace {

// A redundant CODESYS V2 pair: the shown unit answered or not; its status variable says
// whether it is still the active one.
// silent: the shown unit gave no values for the staleness bound, which loses them at once.
void redundancyAfterRead(bool ok, bool silent) {
    const int unit = RED_currentUnit();
    if (unit < 0) return; // the main loop's step opens a unit of the pair
    RED_Unit *u = RED_unit(unit);
    int32_t status = RED_UNKNOWN;
    if (!ok) {
        u->statusText[0] = 0;
    } else if (PPO_readRedundancyVar(u)) {
        status = u->status;
    }
    RED_apply(ok ? RED_EV_READ_OK : silent ? RED_EV_SILENT : RED_EV_READ_FAILED, unit, status);
}

} // namespace

ProcessPoint *PPO_readRedundancyVar(RED_Unit *unit) {
    if (!unit || !unit->varName[0]) return nullptr;
    ENG_Guard lock;
    // The page registered the variable by its symbol: the point carries the controller address.
    ProcessPoint *record = PPO_find(unit->varName);
    if (!record && unit->varAddress[0]) record = PPO_find(unit->varAddress);
    if (!record) return nullptr;
    STR_copy(unit->statusText, record->value, sizeof unit->statusText);
    unit->status = RED_statusOf(record->value);
    return record;
}

int PPO_update(int forced, unsigned period) {
    const VL_Links *link = VL_links();
    {
        ENG_Guard lock;
        takeArrivals();
    }
    if (link->isStopping() || link->isConverting() || PPO_count() == 0) {
        g_valuesValid.store(1);
        if (PPO_count() == 0) setLost(0); // a page without values lost none
        return 1;
    }
    const char *target = link->targetAddress();
    // Staleness: values that no refresh brought for the bound are lost, however long the socket
    // layer would wait. The requests of this refresh end by the bound at the latest.
    const uint32_t bound = beginRequests(period);
    if (bound) link->limitWaits(SYS_deadlineAfter(bound));
    ERR_suppress(1);
    int ok = 0;
    if (TargetType == TT_OWN_CGI && !link->serverInfoReady(target)) {
        // Without the server's capabilities nothing can be polled: a failed refresh, so
        // that the values do not stay shown as current while the controller is away.
        ok = 0;
    } else {
        link->clearHttpStatus();
        switch (TargetType) {
        case TT_ITEM_LISTS:
        case TT_SERVICE_ITEM_LISTS:
            ok = link->pollItemList(target, &g_list);
            break;
        case TT_CODESYS_V2:
            ok = link->pollCodesys(target, &g_list);
            break;
        case TT_PLC_VALUE_PAGE: {
            char *buffer = nullptr;
            {
                ENG_Guard lock;
                if (!g_orderBuffer) g_orderBuffer = static_cast<char *>(MU_allocHeap2(PPO_ORDER_SIZE));
                buffer = g_orderBuffer;
            }
            // No buffer means no read: counted as a failure, never as fresh values.
            ok = buffer ? VL_links()->readPlcPage(target, buffer, PPO_ORDER_SIZE, &g_list) : 0;
            break;
        }
        default:
            ok = PPO_pollCgi(forced, period);
            break;
        }
    }
    if (bound) link->limitWaits(0);
    const uint32_t ended = SYS_tickCount();
    if (TargetType == TT_CODESYS_V2 && RED_isRedundant())
        redundancyAfterRead(ok != 0, !ok && bound && ended - g_freshSince >= bound);
    ERR_suppress(0);
    return endRequests(ok, bound, ended, link->lastHttpStatus());
}

int PPO_pollCgi(int forced, unsigned period) {
    char *order;
    {
        ENG_Guard lock;
        if (!g_orderBuffer) g_orderBuffer = static_cast<char *>(MU_allocHeap2(PPO_ORDER_SIZE));
        if (!g_lastOrder) g_lastOrder = static_cast<char *>(MU_allocHeap2(PPO_ORDER_SIZE));
        if (!g_orderBuffer || !g_lastOrder) return 0;
        order = g_orderBuffer;
        order[0] = 0;
    }
    const VL_Links *link = VL_links();
    const char *target = link->targetAddress();
    if (TargetType != TT_OPC_XML_DA) {
        int changed = PPO_buildOrderString(period, link->clientId());
        if (changed || forced) {
            char reply[256] = "";
            if (!link->orderValues(target, order, reply, sizeof reply, &g_list)) return 0;
            link->clearHttpStatus();
        }
    }
    order[0] = 0;
    return link->readValues(target, link->clientId(), order, PPO_ORDER_SIZE, &g_list) ? 1 : 0;
}

int PPO_receiveUdp() {
    if (TargetType != TT_OWN_CGI || PPO_count() == 0) return 0;
    char *text;
    {
        ENG_Guard lock;
        takeArrivals();
        if (!g_orderBuffer) g_orderBuffer = static_cast<char *>(MU_allocHeap2(PPO_ORDER_SIZE));
        if (!g_orderBuffer) return 0;
        text = g_orderBuffer;
    }
    const VL_Links *link = VL_links();
    int n = link->receiveUdp(text, PPO_ORDER_SIZE - 1);
    if (n <= 0) return 0;
    if (n > PPO_ORDER_SIZE - 1) n = PPO_ORDER_SIZE - 1;
    text[n] = 0;
    const int length = n;
    PpoNode *from = g_list.head;
    if (const char *eq = static_cast<const char *>(std::memchr(text, '=', size_t(length)))) {
        const size_t keyLength = size_t(eq - text);
        for (from = g_list.head; from; from = from->next) {
            const ProcessPoint *p = PPO_ofNode(from);
            if (p && p->name && std::strncmp(PPO_toAddress(p->name), text, keyLength) == 0) break;
        }
        if (!from) return 0;
    }
    link->parseReply(text, length, &from);
    text[0] = 0;
    return 1;
}

int PPO_buildOrderString(unsigned period, const char *id) {
    ENG_Guard lock;
    if (!g_orderBuffer) g_orderBuffer = static_cast<char *>(MU_allocHeap2(PPO_ORDER_SIZE));
    if (!g_lastOrder) g_lastOrder = static_cast<char *>(MU_allocHeap2(PPO_ORDER_SIZE));
    if (!g_orderBuffer || !g_lastOrder) return 0;
    char *order = g_orderBuffer;
    int len = std::snprintf(order, PPO_ORDER_SIZE, "%s+dummy+%u+", id ? id : "", period);
    if (len < 0) len = 0;
    if (len > PPO_ORDER_LIMIT) len = PPO_ORDER_LIMIT;
    order[len] = 0;
    size_t total = static_cast<size_t>(len);
    for (PpoNode *n = g_list.head; n; n = n->next) {
        if (!PPO_ofNode(n)->name[0]) continue;
        const char *address = PPO_toAddress(PPO_ofNode(n)->name);
        size_t add = std::strlen(address) + 1;
        if (total + add > PPO_ORDER_LIMIT) break; // the remaining points are not ordered
        std::memcpy(order + total, address, add - 1);
        order[total + add - 1] = '+';
        total += add;
    }
    if (total > 0) total--; // the final '+'
    order[total] = 0;
    if (std::strcmp(order, g_lastOrder) == 0) return 0;
    std::memcpy(g_lastOrder, order, total + 1);
    return 1;
}

void PPO_setOrderChanged() {
    g_orderChanged.store(1);
}

uint32_t PPO_staleBoundMs(unsigned period) {
    const int32_t setting = QP_Settings.ppo_stale_ms;
    if (setting <= 0) return 0;
    // A refresh cannot be expected more often than its period: never fewer than three of them.
    const uint64_t periods = 3ull * period;
    const uint64_t bound = periods > uint64_t(setting) ? periods : uint64_t(setting);
    return bound > 0x7fffffffu ? 0x7fffffffu : uint32_t(bound);
}

int PPO_loseStaleValues(unsigned period) {
    const uint32_t bound = PPO_staleBoundMs(period), since = g_freshSince.load();
    if (!bound || !since || PPO_accessMode() != VAM_CONTROLLER || PPO_count() == 0) return 0;
    const uint32_t age = SYS_tickCount() - since;
    if (age < bound) return 0;
    PPO_fillNotAvailable();
    LOG_printInt(0, "No values from the controller for %d ms\n", static_cast<int>(age));
    return 1;
}

void PPO_setFailureLimit(unsigned limit) {
    g_failureLimit.store(limit);
}

unsigned PPO_failureLimit() {
    return g_failureLimit.load();
}

unsigned PPO_failureCount() {
    return g_failures.load();
}
void PPO_setFailureCount(unsigned count) {
    g_failures.store(count);
}
