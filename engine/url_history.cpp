// View manager: the history of visited URLs (the back key).
#include "engine/view_addresses.h"

#include "engine/engine.h"
#include "engine/urls.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"

#include <cstdlib>
#include <cstring>

namespace {

// Newest first. The entries come from the general-purpose heap: the history outlives the pages
// whose bump heaps are cleared.
VM_UrlStackEntry *g_head = nullptr;
int g_count = 0;

} // namespace

void VM_freeUrlEntry(VM_UrlStackEntry *entry) {
    if (!entry) return;
    std::free(entry->url);
    std::free(entry);
}

void VM_clearUrlStack() {
    if (LOG_isVerbose()) LOG_printStr(0, "-- VM_clearUrlStack() --\n", nullptr);
    while (g_head)
        VM_freeUrlEntry(VM_popUrl());
    g_count = 0;
}

int VM_pushUrl(const char *url) {
    ENG_assertEngineThread(__func__);
    if (!url) return 0;
    auto *entry = static_cast<VM_UrlStackEntry *>(std::malloc(sizeof(VM_UrlStackEntry)));
    size_t len = strnlen(url, VM_URL_SIZE - 1);
    char *copy = static_cast<char *>(std::malloc(len + 1));
    if (!entry || !copy) {
        std::free(entry);
        std::free(copy);
        return -2;
    }
    std::memcpy(copy, url, len);
    copy[len] = 0;
    entry->url = copy;
    entry->next = g_head;
    g_head = entry;
    g_count++;
    return 0;
}

VM_UrlStackEntry *VM_popUrl() {
    ENG_assertEngineThread(__func__);
    VM_UrlStackEntry *entry = g_head;
    if (!entry) return nullptr;
    g_head = entry->next;
    entry->next = nullptr;
    g_count--;
    return entry;
}

int VM_dropNewestUrl() {
    VM_UrlStackEntry *entry = VM_popUrl();
    if (!entry) return 0;
    VM_freeUrlEntry(entry);
    return 1;
}

int VM_urlStackCount() {
    return g_count;
}

// The previous URL is taken off as well: opening it pushes it again once its page loads, so a
// second back step reaches the one before it instead of reopening the same URL.
int VM_backUrl(char *out, int size) {
    if (g_count < 2) return 0;
    VM_dropNewestUrl();
    VM_UrlStackEntry *prev = VM_popUrl();
    STR_copy(out, prev->url, size);
    VM_freeUrlEntry(prev);
    return 1;
}

void VM_setCurrentUrl(const char *url) {
    if (!url) return;
    // Pages and the host read "@CURRENT_URL": a password of the address stays with the HTTP
    // client's credentials and never stands in it. (The history keeps the address whole, in
    // memory only, so that going back reaches the same server.)
    char shown[VM_URL_SIZE];
    URL_stripUserInfo(shown, sizeof shown, url);
    CO_writeValue("@CURRENT_URL", shown);
    if (QP_Settings.config_page[0] && STR_equal(url, QP_Settings.config_page))
        VM_clearUrlStack();
    else
        VM_pushUrl(url);
}
