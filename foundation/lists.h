// Small containers shared by the engine's modules: a doubly linked list with a
// caller-chosen node allocator (LST_), a singly linked list over caller-supplied
// nodes (SLIST_) and a string-keyed chained hash table that never deletes (HT_).
// None of them locks and none owns the elements it holds.
#pragma once
#include <cstddef>
#include <cstdint>

typedef void *(*LST_Allocator)(size_t size); // node memory; null when none is left
typedef void (*LST_Releaser)(void *memory);  // gives node (or element) memory back

// ---- Doubly linked list ---------------------------------------------------
struct LST_Node {
    void *data;     // the element (not owned)
    LST_Node *next; // toward the tail, null at the tail
    LST_Node *prev; // toward the head, null at the head
};

struct LST_List {
    int32_t count;         // number of nodes
    LST_Node *head, *tail; // both null when empty
    LST_Allocator alloc;   // node allocator
    LST_Releaser release;  // node releaser (an empty function for bump heaps)
};

// An iterator is one node pointer; null once it has run off the list.
typedef LST_Node *LST_Iter;

// A null list makes every call below return 0 or null.
LST_List *LST_init(LST_List *list); // empty, general-purpose allocator
LST_List *LST_setAllocator(LST_List *list, LST_Allocator alloc, LST_Releaser release);
int LST_count(const LST_List *list);
int LST_isEmpty(const LST_List *list);                                 // 1 when empty (or null)
LST_Node *LST_append(LST_List *list, void *element);                   // new node, null when no memory
LST_Node *LST_insertAtIndex(LST_List *list, void *element, int index); // clamped to head/tail
LST_Node *LST_insertAt(LST_List *list, LST_Iter iter, void *element);  // after iter; head when null
void *LST_remove(LST_List *list, void *element);                       // unlinks the first node holding it
void LST_clear(LST_List *list, LST_Releaser elementRelease);           // elementRelease may be null
void *LST_firstData(const LST_List *list);
void *LST_lastData(const LST_List *list);
void *LST_at(const LST_List *list, int index);        // null outside 0..count-1
void *LST_moveToEnd(LST_List *list, void *element);   // the element, null when not in the list
void *LST_moveToFront(LST_List *list, void *element); // the element, null when not in the list

// Iteration. LST_next/LST_prev return the element under the iterator and then
// move it, so the element just returned may be removed without harm.
void LST_first(const LST_List *list, LST_Iter *iter);
void LST_last(const LST_List *list, LST_Iter *iter);
int LST_hasNext(const LST_Iter *iter); // 1 while it stands on a node
void *LST_next(LST_Iter *iter);
void *LST_prev(LST_Iter *iter);
void *LST_current(const LST_Iter *iter);

// Answers non-zero when a must come after b.
typedef int (*LST_Compare)(void *user, void *a, void *b);
// Stable sort of the element pointers (nodes stay); 1 when anything moved.
int LST_sort(LST_List *list, LST_Compare compare, void *user);

// ---- Singly linked list ---------------------------------------------------
struct SLIST_Node {
    void *data;       // the element (not owned)
    SLIST_Node *next; // null at the tail
};

struct SLIST_List {
    int32_t count;
    SLIST_Node *head, *tail;
};

// Element of name/value lists: both texts are copies made by SLIST_newPair.
struct SLIST_Pair {
    char *name;
    char *value; // null when made without a value
};

SLIST_List *SLIST_init(SLIST_List *list);
int SLIST_append(SLIST_List *list, void *element, SLIST_Node *node); // new count, 0 for a null node
int SLIST_appendHeap2(SLIST_List *list, void *element);              // node from heap 2
SLIST_Node *SLIST_nodeAt(const SLIST_List *list, int index);         // null when outside
void *SLIST_dataAt(const SLIST_List *list, int index);
// Pair with the name copied into nameSize bytes and, with withValue, the value
// into valueLen + 1 bytes (256 when valueLen is negative); null when memory is short.
SLIST_Pair *SLIST_newPair(LST_Allocator alloc, const char *name, int nameSize, const char *value,
                          int valueLen, int withValue);
SLIST_Pair *SLIST_newNameValue(LST_Allocator alloc, const char *name, int nameSize, const char *value,
                               int valueLen);
SLIST_Pair *SLIST_newPairHeap2(const char *name, int nameSize, const char *value, int valueLen,
                               int withValue);

// ---- Hash table -----------------------------------------------------------
struct HT_Entry {
    char *key;      // copy of the key; null in an unused bucket
    void *value;    // not owned
    HT_Entry *next; // chain of further entries of the bucket
};

struct HT_Table {
    uint32_t bucketCount;
    uint32_t entryCount;
    void *user;          // for the table's owner
    HT_Entry *buckets;   // bucketCount inline first entries
    LST_Allocator alloc; // bucket array, chained entries and key copies
};

typedef void (*HT_AnyFunc)(void);
// Answers non-zero when value matches; fn and user are passed through.
typedef int (*HT_Predicate)(void *value, HT_AnyFunc fn, void *user);

// The table, or null (record zeroed) when the bucket array cannot be had.
HT_Table *HT_create(HT_Table *table, uint32_t bucketCount, LST_Allocator alloc, void *user);
uint32_t HT_hash(const HT_Table *table, const char *key); // bucket index
// New key: the value. Present key: the previous value (now replaced). Null when
// the table has no buckets or memory runs out.
void *HT_put(HT_Table *table, const char *key, void *value);
void *HT_get(const HT_Table *table, const char *key); // case-sensitive
// First value, in bucket then chain order, for which the predicate answers non-zero.
void *HT_findValue(const HT_Table *table, HT_Predicate pred, HT_AnyFunc fn, void *user);
