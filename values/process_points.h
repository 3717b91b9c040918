// Process points: the controller variables the current page shows or writes.
//
// Pages register the names they use while they load; the engine keeps them in one list in
// registration order (with a name index), polls all of them once per main-loop cycle through
// the protocol of the target, and stores each received text converted for display by the
// point's symbol. After a number of failed refreshes in a row every value reads
// "Not available". Records live in heap 1 and go with the page.
//
// Host and engine thread: every call takes the engine lock around the list, never across a
// request to the controller.
// Declared elsewhere too: PPO_ also in comm/protocols.h, engine/teq_reader.h,
// values/value_access.h.
#pragma once

#include "foundation/lists.h"

#include <cstdint>

struct TcrEntry;
struct RED_Unit;

struct ProcessPoint {
    char *name;            // as registered: the controller address of a symbol, else the page's text
    char *value;           // PPO_VALUE_SIZE bytes, always terminated; empty until the first refresh
    const TcrEntry *entry; // the point's symbol, or null
    uint8_t skipMark;      // used by the CODESYS V2 client only
    uint8_t kind;          // ValueKind of the symbol's type; 0 without symbol
    uint8_t elementCount;  // string kinds: elements the protocols transfer
    // 1 once the value was stored from the controller's answer for this point (a poll's or a
    // write's reply); 0 while it waits for the first (a host's read answers nothing until then).
    // Values a failed refresh fills in ("Not available") leave it as it was.
    uint8_t answered;
    // 1 once the point was asked for at a controller address that holds a CODESYS V2 level
    // password: its value is the viewer's alone and reads empty for a host (PPO_HostRead).
    uint8_t withheld;
    // The entry that converts received values, as last looked up (a name without placeholders
    // resolves alike as long as the symbol tables stay as they were): with the way it was found
    // (0 never, 1 by the point's symbol, 2 by its address on a CODESYS V2 page) and the tables'
    // generation then; its type name and the display rule of that name (VAL_displayRule).
    uint8_t convertWay;
    uint8_t convertRule;
    uint32_t convertGeneration;
    const TcrEntry *converter;
    const char *convertType;
};

// The list: singly linked nodes in heap 1 whose data is a ProcessPoint.
using PpoList = SLIST_List;
using PpoNode = SLIST_Node;
inline ProcessPoint *PPO_ofNode(const PpoNode *node) {
    return static_cast<ProcessPoint *>(node->data);
}

constexpr int PPO_VALUE_SIZE = 256;
constexpr int PPO_INDEX_BUCKETS = 10000;
constexpr int PPO_ORDER_SIZE = 16384;
constexpr int PPO_ORDER_LIMIT = 16373; // the order string never grows past this
constexpr unsigned PPO_DEFAULT_FAILURE_LIMIT = 3;

// ---- Registration and look-up ------------------------------------------------------------------
const char *PPO_register(const char *name); // the name to use (a symbol's address), null for none
int PPO_mapTextName(char *text, int size, int keepAsSymbol); // page-text scanner callback
int PPO_add(const char *name, const TcrEntry *entry);        // 1 added, 0 present or failure
ProcessPoint *PPO_find(const char *name);
// A point found by its name once and kept for as long as the list stays as it was (its
// PPO_listGeneration): whatever adds, cuts, clears or rolls back records changes the generation,
// so a kept point is never one that was freed or whose name now finds another.
struct PPO_KeptPoint {
    ProcessPoint *point = nullptr;
    const char *value = nullptr; // the point's value buffer, as long as the point lives
    uint32_t generation = 0;
};
// PPO_find's answer, kept in kept and looked up again only when the list changed since. The
// caller holds the engine lock for as long as it uses the point.
ProcessPoint *PPO_findKept(const char *name, PPO_KeptPoint *kept);
ProcessPoint *PPO_get(const char *name);
ProcessPoint *PPO_findByResolvedName(const char *text);
int PPO_count();
// The polled list. Only the engine thread changes it, and it walks it without the lock while its
// requests are under way: a name another thread registers is found at once but joins the list
// at the engine's next refresh (or its next registration or count).
PpoList *PPO_list();
// Changes whenever the list's records or their order may have changed (a point added, the list
// cut back, cleared or rolled back with heap 1): what a poll derived from the list holds while it
// stays.
uint32_t PPO_listGeneration();
PpoList *PPO_subscriptionList();
int PPO_addSubscription(const char *name);
ProcessPoint *PPO_findSubscription(const char *name);
unsigned PPO_addedCount(); // grows with every point added

// ---- Values ---------------------------------------------------------------------------------------
int PPO_copyValue(const char *name, char *out, int size); // 1, or 0 ("Undefined PPO") with out emptied
// PPO_copyValue for a host: 1 with the value once the controller answered the point, else 0 with
// out emptied (no such point, or none of its answers has come yet).
int PPO_copyAnswer(const char *name, char *out, int size);
// A host's read under way on this thread (QPL_read): while one lives, a withheld point reads
// empty through PPO_copyValue and PPO_copyAnswer, by its name and through a placeholder alike.
class PPO_HostRead {
  public:
    PPO_HostRead();
    ~PPO_HostRead();
    PPO_HostRead(const PPO_HostRead &) = delete;
    PPO_HostRead &operator=(const PPO_HostRead &) = delete;

  private:
    bool outer_;
};
char *PPO_valuePtr(const char *name);
const char *PPO_resolveName(const char *name, const TcrEntry **entryOut);
const char *PPO_toAddress(const char *name);
int PPO_storeValue(ProcessPoint *record, const char *nameHint, const char *text);
int PPO_storeUtf8Value(ProcessPoint *record, const char *nameHint, const char *text); // UTF-8 whatever "EncodingPPO" says
int PPO_storeValueByName(ProcessPoint *record, const char *text);
// Stores a text the controller gave in the point's place without being asked for the point (a
// CODESYS V2 record without an address keeps the reply's fields aligned): shown as a stored
// value, but no answer for the point (answered 0).
int PPO_storeUnasked(ProcessPoint *record, const char *text);
// Stores a text in the point's place that is no answer of the controller for it ("Not available"
// for a block part that failed, an item the server refused, zeros of a part not asked for):
// converted and shown as a stored value; whether the point was answered stays as it was.
int PPO_storeUnanswered(ProcessPoint *record, const char *nameHint, const char *text);
// The operator's value of a slider, shown in the point's text at once (as PPO_writeLocal stores
// it), before the controller's next reply. It is no answer of the controller: a write the
// controller took leaves the point's answered flag as it was; after one it did not take (taken 0)
// the point reads nothing for a host until the controller answers again.
int PPO_showOperatorValue(const char *name, const char *text, int taken);
// The point's value is none of the controller's answers now (the operator's value that a write
// the controller did not take left in it): a host reads nothing until the controller answers.
void PPO_forgetAnswer(ProcessPoint *record);
// A point asked for at a level password's address: its value is withheld from hosts from now on.
void PPO_withhold(ProcessPoint *record);
// A protocol that writes a point's value itself (a string assembled from its words, a reply's
// text taken as it stands) says so when the value is whole: the controller answered the point.
void PPO_markAnswered(ProcessPoint *record);
int PPO_convertValue(ProcessPoint *record);
int PPO_writeLocal(const char *name, const char *text, int size, int create);
int PPO_fillNotAvailable(); // 0
// 1 while the page's values are the "Not available" that failed refreshes left, until a refresh
// brings values again (any thread; each change notices the host, SYS_noticeHost).
int PPO_valuesLost();
int PPO_valuesValid();
void PPO_setValuesValid(int valid);

// ---- List life ------------------------------------------------------------------------------------
void PPO_truncateList(int n); // back to the first n records (dialog views)
int PPO_clearList();          // 1
char *PPO_takeOrderBuffers(); // forget the order buffers; the last order text or null

// ---- Refresh --------------------------------------------------------------------------------------
int PPO_refresh(int forced);                                     // once per main-loop cycle
int PPO_update(int forced, unsigned period);                     // 1 success, 0 failure
int PPO_pollCgi(int forced, unsigned period);                    // 1 or 0
int PPO_buildOrderString(unsigned period, const char *clientId); // 1 when the order changed
// A refresh whose requests go out on another thread (engine/poll_worker.h): PPO_beginApart
// counts it as PPO_refresh does, takes the arrivals and builds the order string; it gives the
// staleness bound its requests end by (0: none) and 1 when the order is to be sent first.
// PPO_endApart, after the answers were stored (ok) or not, judges it as a refresh's end does
// (ended: the tick its requests ended; status: the last HTTP status). Engine thread.
int PPO_beginApart(int forced, uint32_t *bound);
int PPO_endApart(int ok, uint32_t bound, uint32_t ended, int status);
// A value batch the controller pushed over the UDP value transport, stored from the point its
// first line names (the first point when it names none); 1 when one was stored. Never waits.
int PPO_receiveUdp();
int PPO_skipRefresh(); // 1 when "QP_SkipPPORefresh" reads exactly "1"
// The status variable of a unit of the redundant CODESYS V2 pair, read from its point (found by
// its name, else by the address the unit's project gave it) into the unit's status text and
// value; the point, or null when the variable is not one.
ProcessPoint *PPO_readRedundancyVar(RED_Unit *unit);
void PPO_setOrderChanged();
void PPO_setFailureLimit(unsigned limit); // start-page "CGIFAILNBR_UNTILWARN"
// Failed refreshes in a row after which the values are lost (0: the first); a unit of the
// redundant pair fails by the same count.
unsigned PPO_failureLimit();
// The staleness bound of a refresh at this period: "ppo_stale_ms", at least three periods (0 off).
// A refresh that fails after the values have gone without a completed refresh for this long
// marks them "Not available" at once, before the failure limit.
uint32_t PPO_staleBoundMs(unsigned period);
// Values that no refresh brought for the staleness bound are marked "Not available" now; 1 when
// they were. A controller write that went unanswered asks it: the refresh waited meanwhile.
int PPO_loseStaleValues(unsigned period);
unsigned PPO_failureCount();              // consecutive failed refreshes
void PPO_setFailureCount(unsigned count); // "QP_ConcecutivUpdatePPOCGIErrorsCount" written by a page
