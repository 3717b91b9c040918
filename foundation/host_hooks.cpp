// Host hooks: one table of function pointers, copied under a lock and called outside it,
// so that a hook may block (a modal dialog) without holding up other threads.
#include "foundation/host_hooks.h"

#include "foundation/strings.h"

#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
HOST_Hooks g_hooks{};
char g_clipboard[1024]; // the clipboard of a host that bridges none (under g_lock)

// A hook may write less than it should; the engine's buffers stay terminated either way.
int finishText(int answer, char *out, int size) {
    if (out && size > 0) {
        out[size - 1] = 0;
        if (answer != 1) out[0] = 0;
    }
    return answer == 1 ? 1 : 0;
}

bool usable(char *out, int size) {
    return out && size > 0;
}

} // namespace

void HOST_setHooks(const HOST_Hooks *hooks) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_hooks = hooks ? *hooks : HOST_Hooks{};
}

HOST_Hooks HOST_getHooks() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_hooks;
}

int HOST_messageBox(const char *text, const char *caption, int style, int defaultAnswer) {
    HOST_Hooks h = HOST_getHooks();
    if (!h.messageBox) return defaultAnswer;
    return h.messageBox(h.user, text ? text : "", caption ? caption : "", style);
}

int HOST_promptUrl(char *host, int hostSize, char *path, int pathSize) {
    HOST_Hooks h = HOST_getHooks();
    if (!h.promptUrl || !usable(host, hostSize) || !usable(path, pathSize)) return 0;
    // The prompt edits the fields in place: a cancelled prompt must leave them as they were.
    std::string hostCopy(host, static_cast<size_t>(hostSize)), pathCopy(path, static_cast<size_t>(pathSize));
    hostCopy.back() = pathCopy.back() = 0;
    const int answer = h.promptUrl(h.user, hostCopy.data(), hostSize, pathCopy.data(), pathSize) == 1 ? 1 : 0;
    if (answer) {
        hostCopy.back() = pathCopy.back() = 0; // terminated whatever the hook wrote
        STR_copy(host, hostCopy.c_str(), hostSize);
        STR_copy(path, pathCopy.c_str(), pathSize);
    }
    return answer;
}

int HOST_openFile(char *out, int size, const char *filter, const char *initialDir) {
    HOST_Hooks h = HOST_getHooks();
    if (!usable(out, size)) return 0;
    out[0] = 0;
    if (!h.openFile) return 0;
    return finishText(h.openFile(h.user, out, size, filter ? filter : "", initialDir ? initialDir : ""), out,
                      size);
}

int HOST_saveFile(char *out, int size, const char *defaultName, const char *filter, const char *initialDir) {
    HOST_Hooks h = HOST_getHooks();
    if (!usable(out, size)) return 0;
    out[0] = 0;
    if (!h.saveFile) return 0;
    return finishText(h.saveFile(h.user, out, size, defaultName ? defaultName : "", filter ? filter : "",
                                 initialDir ? initialDir : ""),
                      out, size);
}

int HOST_browseFolder(char *out, int size, const char *title) {
    HOST_Hooks h = HOST_getHooks();
    if (!usable(out, size)) return 0;
    out[0] = 0;
    if (!h.browseFolder) return 0;
    return finishText(h.browseFolder(h.user, out, size, title ? title : ""), out, size);
}

int HOST_requestKeyboard(int request) {
    HOST_Hooks h = HOST_getHooks();
    if (!h.keyboard) return 0;
    h.keyboard(h.user, request);
    return 1;
}

void HOST_setClipboard(const char *text) {
    HOST_Hooks h = HOST_getHooks();
    if (h.clipboardGet && h.clipboardSet) {
        h.clipboardSet(h.user, text ? text : "");
        return;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    STR_copyUtf8(g_clipboard, text ? text : "", sizeof g_clipboard);
}

int HOST_getClipboard(char *out, int size) {
    if (!usable(out, size)) return 0;
    out[0] = 0;
    HOST_Hooks h = HOST_getHooks();
    if (h.clipboardGet && h.clipboardSet) return finishText(h.clipboardGet(h.user, out, size), out, size);
    std::lock_guard<std::mutex> hold(g_lock);
    STR_copyUtf8(out, g_clipboard, size);
    return out[0] != 0 ? 1 : 0;
}
