// Name index of the value stores.
#include "values/name_index.h"

#include <cstring>

namespace {

// FNV-1a: cheap, and spreads the look-alike names of pages ("Motor1.Speed", ...) well.
uint32_t hashKey(const char *key) {
    // Unsigned arithmetic wraps modulo 2^32, which the hash relies on. An empty key leaves the
    // start value unchanged, so with 10 buckets it lands in bucket 1.
    uint32_t h = 2166136261u;
    // Read as unsigned char, since a signed byte above 127 would be sign-extended and change the
    // upper bits of the hash.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; p++) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

} // namespace

int NIX_create(NIX_Table *table, uint32_t bucketCount, void *(*alloc)(size_t)) {
    if (!table || !alloc) return 0;
    *table = NIX_Table{};
    // Zero buckets would make the modulo in the lookups divide by zero, and zero also marks a
    // table that does not exist.
    if (bucketCount < 1) bucketCount = 1;
    // The chain heads are not cleared here, so the allocator must hand out zero-filled memory.
    auto **buckets = static_cast<NIX_Entry **>(alloc(sizeof(NIX_Entry *) * static_cast<size_t>(bucketCount)));
    if (!buckets) return 0;
    table->bucketCount = bucketCount;
    table->buckets = buckets;
    table->alloc = alloc;
    return 1;
}

void NIX_forget(NIX_Table *table) {
    if (table) *table = NIX_Table{};
}

int NIX_exists(const NIX_Table *table) {
    return table && table->bucketCount ? 1 : 0;
}

void *NIX_get(const NIX_Table *table, const char *key) {
    if (!NIX_exists(table) || !key) return nullptr;
    for (NIX_Entry *e = table->buckets[hashKey(key) % table->bucketCount]; e; e = e->next) {
        // A stored null value looks the same to the caller as a missing key.
        if (std::strcmp(e->key, key) == 0) return e->value;
    }
    return nullptr;
}

int NIX_put(NIX_Table *table, const char *key, void *value) {
    if (!NIX_exists(table) || !key) return 0;
    NIX_Entry **head = &table->buckets[hashKey(key) % table->bucketCount];
    for (NIX_Entry *e = *head; e; e = e->next) {
        if (std::strcmp(e->key, key) == 0) {
            e->key = key; // the newer record owns the key now
            e->value = value;
            return 1;
        }
    }
    auto *e = static_cast<NIX_Entry *>(table->alloc(sizeof(NIX_Entry)));
    // Nothing has been linked yet, so a full heap leaves chain and count as they were.
    if (!e) return 0;
    e->key = key;
    e->value = value;
    e->next = *head;
    *head = e;
    table->count++;
    return 1;
}

int NIX_remove(NIX_Table *table, const char *key, const void *value) {
    if (!NIX_exists(table) || !key) return 0;
    // link is the address of the pointer that leads to the entry, so the head and a later entry
    // are unlinked the same way.
    for (NIX_Entry **link = &table->buckets[hashKey(key) % table->bucketCount]; *link;
         link = &(*link)->next) {
        NIX_Entry *e = *link;
        // The value must match too: after put("A", r1) and put("A", r2), removing "A" with r1
        // returns 0 and r2 stays indexed.
        if (e->value == value && std::strcmp(e->key, key) == 0) {
            *link = e->next;
            table->count--;
            return 1;
        }
    }
    return 0;
}

void *NIX_forEach(const NIX_Table *table, int (*visit)(void *value, void *data), void *data) {
    if (!NIX_exists(table) || !visit) return nullptr;
    for (uint32_t b = 0; b < table->bucketCount; b++) {
        for (NIX_Entry *e = table->buckets[b]; e; e = e->next) {
            if (visit(e->value, data)) return e->value;
        }
    }
    return nullptr;
}

int NIX_dropRange(NIX_Table *table, const void *from, const void *to) {
    if (!NIX_exists(table)) return 0;
    // Compared as integers, because ordering pointers into unrelated objects is not defined in
    // C++.
    const auto lo = reinterpret_cast<uintptr_t>(from), hi = reinterpret_cast<uintptr_t>(to);
    auto inside = [lo, hi](const void *p) {
        const auto a = reinterpret_cast<uintptr_t>(p);
        return a >= lo && a < hi;
    };
    // Tested first, since without its bucket array the table cannot be kept, whatever entries
    // survive elsewhere.
    if (inside(table->buckets)) {
        NIX_forget(table);
        return -1;
    }
    int dropped = 0;
    for (uint32_t b = 0; b < table->bucketCount; b++) {
        for (NIX_Entry **link = &table->buckets[b]; *link;) {
            NIX_Entry *e = *link;
            // Only addresses are compared, but next is still read from entries inside the range,
            // so this must run before that memory is cleared or reused.
            if (inside(e) || inside(e->key) || inside(e->value)) {
                *link = e->next;
                table->count--;
                dropped++;
            } else {
                // link advances only past a kept entry; after an unlink it already holds the
                // following one.
                link = &e->next;
            }
        }
    }
    return dropped;
}
