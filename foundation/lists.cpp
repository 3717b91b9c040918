// Doubly linked list, singly linked list and string-keyed hash table.
#include "foundation/lists.h"

#include "foundation/heaps.h"
#include "foundation/strings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- Doubly linked list ---------------------------------------------------

static void *generalAlloc(size_t size) {
    // Default pair with generalRelease: LST_init installs both, so a node taken from malloc goes
    // back through free.
    return std::malloc(size);
}
static void generalRelease(void *memory) {
    std::free(memory);
}

// Node from the list's allocator, filled with the element and unlinked.
static LST_Node *newNode(LST_List *list, void *element) {
    // A null allocator is treated like exhausted memory: callers get a null node and leave the
    // list unchanged.
    if (!list->alloc) return nullptr;
    LST_Node *node = static_cast<LST_Node *>(list->alloc(sizeof(LST_Node)));
    if (!node) return nullptr;
    node->data = element;
    node->next = nullptr;
    node->prev = nullptr;
    return node;
}

// A null releaser is accepted; the node's memory then simply stays with the allocator it came
// from.
static void releaseNode(LST_List *list, LST_Node *node) {
    if (list->release) list->release(node);
}

// Linear search from the head by pointer identity, so the contents of elements are not compared,
// and of duplicates the one nearest the head wins.
static LST_Node *findNode(const LST_List *list, const void *element) {
    for (LST_Node *n = list->head; n; n = n->next)
        if (n->data == element) return n;
    return nullptr;
}

// The node must belong to this list. A missing neighbour means the node was the head or the tail,
// so that end pointer moves instead; for a sole node both become null. The node's memory is kept,
// which lets the move functions link it again.
static void unlinkNode(LST_List *list, LST_Node *node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    node->next = node->prev = nullptr;
    list->count--;
}

// On an empty list the node becomes the tail as well, keeping head and tail both null or both set.
static void linkAtHead(LST_List *list, LST_Node *node) {
    node->prev = nullptr;
    node->next = list->head;
    if (list->head)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
    list->count++;
}

static void linkAtTail(LST_List *list, LST_Node *node) {
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->count++;
}

// Precondition: at is a node of this list, since the count and tail changed are those of the list
// passed in.
static void linkAfter(LST_List *list, LST_Node *at, LST_Node *node) {
    // The tail has no successor, so at->next->prev below would go through a null pointer;
    // linkAtTail also moves the tail.
    if (at == list->tail) {
        linkAtTail(list, node);
        return;
    }
    node->prev = at;
    node->next = at->next;
    // The old successor must be updated before at->next is overwritten, because at->next is the
    // way to reach it.
    at->next->prev = node;
    at->next = node;
    list->count++;
}

LST_List *LST_init(LST_List *list) {
    if (!list) return nullptr;
    list->count = 0;
    list->head = list->tail = nullptr;
    list->alloc = generalAlloc;
    list->release = generalRelease;
    return list;
}

// Set this while the list is empty: nodes are released by whichever releaser is installed at that
// time, not by the one that matched their allocation.
LST_List *LST_setAllocator(LST_List *list, LST_Allocator alloc, LST_Releaser release) {
    if (!list) return nullptr;
    list->alloc = alloc;
    list->release = release;
    return list;
}

int LST_count(const LST_List *list) {
    return list ? list->count : 0;
}

int LST_isEmpty(const LST_List *list) {
    return !list || list->count == 0 ? 1 : 0;
}

LST_Node *LST_append(LST_List *list, void *element) {
    if (!list) return nullptr;
    LST_Node *node = newNode(list, element);
    if (node) linkAtTail(list, node);
    return node;
}

LST_Node *LST_insertAtIndex(LST_List *list, void *element, int index) {
    if (!list) return nullptr;
    // Covers an index at or past the end, and index 0 on an empty list, so the walk below stays
    // within existing nodes.
    if (index >= list->count) return LST_append(list, element);
    LST_Node *node = newNode(list, element);
    if (!node) return nullptr;
    if (index <= 0) {
        linkAtHead(list, node);
        return node;
    }
    LST_Node *before = list->head; // node that ends up just ahead of the new one
    // Stops at position index - 1. For index 2 in a list of 5 the loop runs once, before is the
    // node at position 1, and the new node lands at position 2.
    for (int i = 1; i < index; i++)
        before = before->next;
    linkAfter(list, before, node);
    return node;
}

LST_Node *LST_insertAt(LST_List *list, LST_Iter iter, void *element) {
    if (!list) return nullptr;
    LST_Node *node = newNode(list, element);
    if (!node) return nullptr;
    if (!iter)
        linkAtHead(list, node);
    else
        linkAfter(list, iter, node);
    return node;
}

// Gives back the node but not the element, which is returned so that the caller can dispose of it.
void *LST_remove(LST_List *list, void *element) {
    if (!list) return nullptr;
    LST_Node *node = findNode(list, element);
    if (!node) return nullptr;
    unlinkNode(list, node);
    releaseNode(list, node);
    return element;
}

// Empties the list but keeps its allocator and releaser, so it can be filled again without another
// LST_init.
void LST_clear(LST_List *list, LST_Releaser elementRelease) {
    if (!list) return;
    LST_Node *node = list->head;
    while (node) {
        LST_Node *next = node->next; // read before the node is released
        // Elements stored as null are skipped, so the callback needs no null check. It runs while
        // the node is still linked and the count still has its old value.
        if (elementRelease && node->data) elementRelease(node->data);
        releaseNode(list, node);
        node = next;
    }
    list->count = 0;
    list->head = list->tail = nullptr;
}

void *LST_firstData(const LST_List *list) {
    return list && list->head ? list->head->data : nullptr;
}

void *LST_lastData(const LST_List *list) {
    return list && list->tail ? list->tail->data : nullptr;
}

void *LST_at(const LST_List *list, int index) {
    if (!list || index < 0 || index >= list->count) return nullptr;
    LST_Node *node = list->head;
    for (int i = 0; i < index && node; i++)
        node = node->next;
    return node ? node->data : nullptr;
}

// Relinks the existing node instead of allocating a new one, so the move cannot fail for lack of
// memory and iterators on that node stay valid. The count drops by one and rises again.
void *LST_moveToEnd(LST_List *list, void *element) {
    if (!list) return nullptr;
    LST_Node *node = findNode(list, element);
    if (!node) return nullptr;
    if (node != list->tail) {
        unlinkNode(list, node);
        linkAtTail(list, node);
    }
    return element;
}

void *LST_moveToFront(LST_List *list, void *element) {
    if (!list) return nullptr;
    LST_Node *node = findNode(list, element);
    if (!node) return nullptr;
    if (node != list->head) {
        unlinkNode(list, node);
        linkAtHead(list, node);
    }
    return element;
}

void LST_first(const LST_List *list, LST_Iter *iter) {
    if (iter) *iter = list ? list->head : nullptr;
}

void LST_last(const LST_List *list, LST_Iter *iter) {
    if (iter) *iter = list ? list->tail : nullptr;
}

int LST_hasNext(const LST_Iter *iter) {
    return iter && *iter ? 1 : 0;
}

// Steps before returning, so the iterator no longer depends on the node whose element is handed
// out. On the tail it becomes null and LST_hasNext then answers 0. A null element also returns
// null, so loops should test LST_hasNext.
void *LST_next(LST_Iter *iter) {
    if (!iter || !*iter) return nullptr;
    void *data = (*iter)->data;
    *iter = (*iter)->next;
    return data;
}

void *LST_prev(LST_Iter *iter) {
    if (!iter || !*iter) return nullptr;
    void *data = (*iter)->data;
    *iter = (*iter)->prev;
    return data;
}

void *LST_current(const LST_Iter *iter) {
    return iter && *iter ? (*iter)->data : nullptr;
}

// The compare function must be strict, as std::stable_sort requires: it answers 0 for equal
// elements. With "a greater than b", elements 3, 1, 2 become 1, 2, 3 and the result is 1.
int LST_sort(LST_List *list, LST_Compare compare, void *user) {
    if (!list || !compare || list->count < 2) return 0;
    // The order a bubble sort over the element pointers gives (equal elements keep theirs), in
    // n log n steps: a trend's thousands of samples are sorted with it. The nodes stay in place.
    std::vector<void *> data;
    data.reserve(size_t(list->count));
    for (LST_Node *n = list->head; n; n = n->next) data.push_back(n->data);
    std::vector<void *> sorted = data;
    std::stable_sort(sorted.begin(), sorted.end(), [&](void *a, void *b) { return compare(user, b, a) != 0; });
    // Comparing pointers against the original order tells whether anything moved; an already
    // sorted list is not written to.
    if (sorted == data) return 0;
    size_t i = 0;
    // Only the data pointers are rewritten, so an iterator keeps its position but may now stand on
    // a different element.
    for (LST_Node *n = list->head; n; n = n->next) n->data = sorted[i++];
    return 1;
}

// ---- Singly linked list ---------------------------------------------------

SLIST_List *SLIST_init(SLIST_List *list) {
    if (!list) return nullptr;
    list->count = 0;
    list->head = list->tail = nullptr;
    return list;
}

// The caller supplies the node, which must stay alive as long as the list uses it and must not
// already be linked. The new count is also the element's position counted from 1.
int SLIST_append(SLIST_List *list, void *element, SLIST_Node *node) {
    if (!list || !node) return 0;
    node->data = element;
    node->next = nullptr;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    return ++list->count;
}

int SLIST_appendHeap2(SLIST_List *list, void *element) {
    if (!list) return 0;
    // A failed allocation arrives in SLIST_append as a null node, which answers 0 and leaves the
    // list as it was.
    return SLIST_append(list, element, static_cast<SLIST_Node *>(MU_allocHeap2(sizeof(SLIST_Node))));
}

SLIST_Node *SLIST_nodeAt(const SLIST_List *list, int index) {
    if (!list || index < 0) return nullptr;
    SLIST_Node *node = list->head;
    // An index past the end runs the node to null, which ends the loop and becomes the answer.
    for (int i = 0; i < index && node; i++)
        node = node->next;
    return node;
}

void *SLIST_dataAt(const SLIST_List *list, int index) {
    SLIST_Node *node = SLIST_nodeAt(list, index);
    return node ? node->data : nullptr;
}

SLIST_Pair *SLIST_newPair(LST_Allocator alloc, const char *name, int nameSize, const char *value,
                          int valueLen, int withValue) {
    if (!alloc || nameSize < 1) return nullptr;
    SLIST_Pair *pair = static_cast<SLIST_Pair *>(alloc(sizeof(SLIST_Pair)));
    if (!pair) return nullptr;
    // Set before anything else so that a pair made without a value has a null pointer there, not
    // leftover memory.
    pair->value = nullptr;
    pair->name = static_cast<char *>(alloc(static_cast<size_t>(nameSize)));
    if (!pair->name) return nullptr;
    pair->name[0] = '\0';
    STR_copy(pair->name, name, nameSize);
    if (withValue) {
        // A negative length means "unknown": room for a 255-character value.
        int size = valueLen >= 0 && valueLen < 0x7FFFFFFF ? valueLen + 1 : 256;
        // The extra byte is for the terminator: a valueLen of 10 gives 11 bytes. The largest int
        // also takes the 256-byte size, as adding 1 to it would overflow.
        pair->value = static_cast<char *>(alloc(static_cast<size_t>(size)));
        if (!pair->value) return nullptr;
        pair->value[0] = '\0';
        STR_copy(pair->value, value, size);
    }
    return pair;
}

SLIST_Pair *SLIST_newNameValue(LST_Allocator alloc, const char *name, int nameSize, const char *value,
                               int valueLen) {
    return SLIST_newPair(alloc, name, nameSize, value, valueLen, 1);
}

SLIST_Pair *SLIST_newPairHeap2(const char *name, int nameSize, const char *value, int valueLen,
                               int withValue) {
    return SLIST_newPair(MU_allocHeap2, name, nameSize, value, valueLen, withValue);
}

// ---- Hash table -----------------------------------------------------------

// Integer mix of 32-bit words; the right shifts copy the sign bit, so they are
// done on a signed value (arithmetic shift, as g++ guarantees since C++20).
static uint32_t mix(uint32_t x) {
    // For x = 0 this gives 0xFFFFFFFF; the signed shift by 12 is again all ones, so the XOR yields
    // 0 and the result is 0. An unsigned shift would leave 0xFFF00000 and put keys in other
    // buckets.
    uint32_t a = (x << 15) - x - 1;
    a ^= static_cast<uint32_t>(static_cast<int32_t>(a) >> 12);
    a *= 5;
    a ^= static_cast<uint32_t>(static_cast<int32_t>(a) >> 4);
    a ^= static_cast<uint32_t>(static_cast<int32_t>(a) >> 16);
    return a;
}

// Sums the mix of each full group of four bytes, then reduces it to a bucket index. The empty key
// sums to 0 and lands in bucket 0. Bytes are read as unsigned so that characters above 127 do not
// sign-extend into the word.
uint32_t HT_hash(const HT_Table *table, const char *key) {
    if (!table || !key || table->bucketCount == 0) return 0;
    uint32_t sum = 0, bits = 0;
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; p++) {
        bits = (bits << 8) | *p;
        if (++n % 4 == 0) sum += mix(bits);
    }
    // bits is not reset between groups, so a leftover tail is mixed with the bytes before it:
    // "abcde" adds mix(0x61626364) and then mix(0x62636465), while "ab" adds just mix(0x6162).
    if (n % 4 != 0) sum += mix(bits);
    return sum % table->bucketCount;
}

HT_Table *HT_create(HT_Table *table, uint32_t bucketCount, LST_Allocator alloc, void *user) {
    if (!table) return nullptr;
    // Zeroed before the allocator is checked, so after a failure the table has no buckets and
    // HT_put and HT_get answer null.
    std::memset(table, 0, sizeof *table);
    if (!alloc) return nullptr;
    // 64-bit size_t: bucketCount * sizeof(HT_Entry) cannot overflow.
    size_t bytes = static_cast<size_t>(bucketCount) * sizeof(HT_Entry);
    HT_Entry *buckets = static_cast<HT_Entry *>(alloc(bytes));
    if (!buckets) return nullptr;
    // A zeroed entry has a null key, which is how the table marks an unused bucket.
    std::memset(buckets, 0, bytes);
    table->bucketCount = bucketCount;
    table->buckets = buckets;
    table->alloc = alloc;
    table->user = user;
    return table;
}

// Copy of the key from the table's allocator, null when memory is short.
static char *copyKey(const HT_Table *table, const char *key) {
    size_t len = std::strlen(key);
    char *copy = static_cast<char *>(table->alloc(len + 1));
    if (copy) std::memcpy(copy, key, len + 1);
    return copy;
}

void *HT_put(HT_Table *table, const char *key, void *value) {
    if (!table || !key || !table->buckets || table->bucketCount == 0) return nullptr;
    HT_Entry *entry = &table->buckets[HT_hash(table, key)];
    // The first entry of a bucket lives in the array itself; only collisions allocate further
    // entries.
    if (entry->key) {
        for (;;) {
            if (std::strcmp(entry->key, key) == 0) {
                void *previous = entry->value;
                entry->value = value;
                // Replacing leaves the entry count and the stored key copy alone.
                return previous;
            }
            // Leaves entry on the last link of the chain, where the new one is attached.
            if (!entry->next) break;
            entry = entry->next;
        }
        HT_Entry *added = static_cast<HT_Entry *>(table->alloc(sizeof(HT_Entry)));
        if (!added) return nullptr;
        added->key = copyKey(table, key);
        if (!added->key) return nullptr; // the entry stays unlinked
        added->value = value;
        added->next = nullptr;
        // Linked only once complete, because lookups take a null key as the end of the chain.
        entry->next = added;
    } else {
        // Copied before the bucket is touched, so a failed allocation leaves it unused.
        char *copy = copyKey(table, key);
        if (!copy) return nullptr;
        entry->key = copy;
        entry->value = value;
    }
    table->entryCount++;
    return value;
}

// A key stored with a null value looks the same as an absent key.
void *HT_get(const HT_Table *table, const char *key) {
    if (!table || !key || !table->buckets || table->bucketCount == 0) return nullptr;
    // The key test ends the search at once in an unused bucket, whose inline entry exists but
    // holds no key.
    for (const HT_Entry *e = &table->buckets[HT_hash(table, key)]; e && e->key; e = e->next)
        if (std::strcmp(e->key, key) == 0) return e->value;
    return nullptr;
}

// Scans the whole table, since a value says nothing about its bucket. Which match comes first
// depends on the bucket count and, within a chain, on insertion order.
void *HT_findValue(const HT_Table *table, HT_Predicate pred, HT_AnyFunc fn, void *user) {
    if (!table || !pred || !table->buckets) return nullptr;
    for (uint32_t b = 0; b < table->bucketCount; b++)
        for (const HT_Entry *e = &table->buckets[b]; e && e->key; e = e->next)
            if (pred(e->value, fn, user)) return e->value;
    return nullptr;
}
