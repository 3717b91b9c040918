// Not built yet: only the part of the doubly linked list that the clip lists
// of the drawing layer need (init, append, clear, forward iteration).
#include "foundation/lists.h"

#include <cstdlib>

LST_List *LST_init(LST_List *list) {
    if (!list) return nullptr;
    *list = LST_List{0, nullptr, nullptr, std::malloc, std::free};
    return list;
}

int32_t LST_count(const LST_List *list) { return list ? list->count : 0; }

LST_Node *LST_append(LST_List *list, void *element) {
    if (!list || !list->alloc) return nullptr;
    auto *n = static_cast<LST_Node *>(list->alloc(sizeof(LST_Node)));
    if (!n) return nullptr;
    *n = LST_Node{element, nullptr, list->tail};
    if (list->tail) list->tail->next = n;
    else list->head = n;
    list->tail = n;
    ++list->count;
    return n;
}

void LST_clear(LST_List *list, void (*releaseElement)(void *)) {
    if (!list) return;
    for (LST_Node *n = list->head; n;) {
        LST_Node *next = n->next;
        if (releaseElement) releaseElement(n->data);
        if (list->release) list->release(n);
        n = next;
    }
    list->count = 0;
    list->head = list->tail = nullptr;
}

void LST_first(const LST_List *list, LST_Iterator *it) {
    if (it) *it = list ? list->head : nullptr;
}

int LST_hasNext(LST_Iterator it) { return it != nullptr; }

void *LST_next(LST_Iterator *it) {
    if (!it || !*it) return nullptr;
    void *d = (*it)->data;
    *it = (*it)->next;
    return d;
}
