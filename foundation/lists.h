// Lists shared by the engine's modules: a doubly linked list whose nodes come
// from a caller-chosen allocator. No locking; the list does not own elements.
#pragma once

#include <cstddef>
#include <cstdint>

struct LST_Node {
    void *data;
    LST_Node *next, *prev;
};

struct LST_List {
    int32_t count;
    LST_Node *head, *tail;
    void *(*alloc)(size_t size); // node allocator
    void (*release)(void *mem);  // node releaser
};

typedef LST_Node *LST_Iterator; // null when it has run off the list

LST_List *LST_init(LST_List *list);                  // general-purpose allocator; returns list
int32_t LST_count(const LST_List *list);             // 0 for null
LST_Node *LST_append(LST_List *list, void *element); // new node or null
void LST_clear(LST_List *list, void (*releaseElement)(void *));
void LST_first(const LST_List *list, LST_Iterator *it);
int LST_hasNext(LST_Iterator it);                    // 1 while it stands on a node
void *LST_next(LST_Iterator *it);                    // element under it, then moves on
