// The value stores' links upward: the empty engine's answers until the engine registers.
#include "values/links.h"

#include "foundation/platform_net.h"

#include <atomic>

namespace {

constexpr VL_Links kNone = {
    [](const char *) -> const char * { return nullptr; },
    [] { return 0; },
    [](int) {},
    [] {},
    [] {},
    [] { return 0; },
    [] { return 0u; },
    [] { return 0; },
    [] { return 0; },
    [](int) {},
    [](const char *) {},
    [] {},
    [](int, int) {},
    [](const char *) { return 0; },
    [] {},
    [] {},
    [] { return ""; },
    [](const char *, int, const char *, char *, int) { return 0; },
    [](const char *, const char *, char *, int) { return 0; },
    [](const char *, const char *, const char *, int) { return 0; },
    [](const char *, const char *) { return 0; },
    [](const char *, const char *) { return 0; },
    [] { return 0; },
    [] {},
    [] {},
    [](const char *) { return 0; },
    [](const char *, SLIST_List *) { return 0; },
    [](const char *, SLIST_List *) { return 0; },
    [](const char *, const char *, char *, int, SLIST_List *) { return 0; },
    [](const char *, const char *, char *, int, SLIST_List *) { return 0; },
    [] { return SYS_getClientId(); },
    [] { return 0; },
    [] {},
    [](const char *, int) { return 0; },
    [] { return 0; },
    [](const char *) -> const char * { return nullptr; },
    [](char *symbol) { return symbol; },
    [](const char *, const char *, const char *, int) {},
    [] { return 0; },
    [](int) { return 0; },
    [] {},
    [] {},
    [](const char *) { return 0; },
    [](int32_t) {},
    [] {},
    [] { return ""; },
    [] { return ""; },
    [](float, int32_t) {},
    [](float) {},
    [](int32_t) { return 1.0f; },
    [](int32_t *, int32_t) {},
    [](int16_t *w, int16_t *h) { *w = *h = 0; },
    [] { return 0; },
    [](int16_t *x, int16_t *y) { *x = *y = 0; },
    [] { return int16_t{0}; },
    [] { return int16_t{-1}; },
    [](int, int) { return 0; },
    [](int, int, int) {},
    [](int, int, const char *) {},
    [](const char *, uint32_t *) { return 0; },
    [](uint32_t, char *buffer, int) { return buffer; },
    [](const char *) -> const FC_Font * { return nullptr; },
    [](const FC_Font *, char *buffer, int) { return buffer; },
    [] { return ""; },
    [](const char *) {},
    [](const char *) {},
    [] {},
    [](const char *, const char *, const char *) { return 0; },
    [](const char *, char *, int, SLIST_List *) { return 0; },
    [](uint32_t) {},
    [] { return 0; },
    [](char *, int) { return 0; },
    [](const char *, int, SLIST_Node **) { return 0; },
    [] { return 1; },
    [] {},
};
// Constant-initialised to kNone, so even a static initialiser that runs early finds a record it
// can call.
std::atomic<const VL_Links *> g_links{&kNone};

} // namespace

void VL_setLinks(const VL_Links *links) {
    // Null selects kNone again, which keeps g_links from ever being null. Only the pointer is
    // kept, so the record must outlive every use.
    g_links.store(links ? links : &kNone);
}

const VL_Links *VL_links() {
    // Callers use the result without a null check. A pointer fetched before a VL_setLinks call
    // still leads to the earlier record.
    return g_links.load();
}
