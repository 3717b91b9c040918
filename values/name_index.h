// Name index: a string-keyed chained hash table over heap memory, for the value stores.
//
// The keys are not copied: each entry points at the name its record owns, so the key
// lives as long as the record. Entries come from the allocator given at creation (a
// heap); nothing is freed, a removed entry stays in its heap until the heap is cleared.
// Keys compare byte for byte (case matters). No lock: callers hold the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct NIX_Entry {
    const char *key; // the record's own name
    void *value;
    NIX_Entry *next;
};

struct NIX_Table {
    uint32_t bucketCount;   // 0 while the table does not exist
    uint32_t count;         // entries
    NIX_Entry **buckets;    // bucketCount chain heads
    void *(*alloc)(size_t); // zero-filled memory, or null when the heap is full
};

// 1 with an empty table of bucketCount (at least 1) buckets; 0 (table left empty) when
// the bucket array cannot be had.
int NIX_create(NIX_Table *table, uint32_t bucketCount, void *(*alloc)(size_t));
void NIX_forget(NIX_Table *table); // back to "does not exist" (memory goes with its heap)
int NIX_exists(const NIX_Table *table);

void *NIX_get(const NIX_Table *table, const char *key); // null for a missing key or table
// A new key is linked in; a present key gets the new value. 1, or 0 when the table does
// not exist or memory is short.
int NIX_put(NIX_Table *table, const char *key, void *value);
// Unlinks the key's entry when its value is value; 1 when one was removed.
int NIX_remove(NIX_Table *table, const char *key, const void *value);
// A heap gives [from, to) back: every entry that lies there, or whose key or value does, is
// unlinked; a bucket array lying there forgets the table. The count of entries dropped, or
// -1 when the table was forgotten (its owner builds it anew from what survives).
int NIX_dropRange(NIX_Table *table, const void *from, const void *to);
// The first value, in bucket then chain order, for which visit answers non-zero.
void *NIX_forEach(const NIX_Table *table, int (*visit)(void *value, void *data), void *data);
