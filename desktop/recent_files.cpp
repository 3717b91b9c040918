// The recent-document list.
#include "desktop/recent_files.h"

#include "comm/vnc.h"
#include "desktop/command_line.h"
#include "foundation/log.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "foundation/url_authority.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_list;

constexpr size_t kLabelChars = 60; // a longer entry is shown with its middle left out

void valueName(int index, char *out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "File%d", index + 1);
}

void save() {
    char name[16];
    for (int i = 0; i < MRU_SIZE; ++i) {
        valueName(i, name, sizeof name);
        if (i < static_cast<int>(g_list.size()))
            REG_writeString(MRU_SECTION, name, g_list[static_cast<size_t>(i)].c_str());
        else
            REG_deleteValue(MRU_SECTION, name);
    }
}

// "scheme://user:pass@host/..." without ":pass", the user part read as the engine reads it.
std::string withoutUserPassword(std::string url) {
    URL_Authority parts;
    if (!URL_splitAuthority(url.c_str(), &parts) || !parts.user) return url;
    const size_t at = parts.host - 1;
    const size_t colon = url.find(':', parts.start);
    if (colon != std::string::npos && colon < at) url.erase(colon, at - colon);
    return url;
}

} // namespace

void MRU_keptForm(const char *document, char *out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!document || !document[0]) return;
    const DOC_Route r = DOC_route(document);
    if (r.kind == DOC_Kind::Other) return; // nothing was opened
    std::string kept;
    if (r.kind == DOC_Kind::Url) {
        char url[sizeof r.url];
        STR_copy(url, r.url, sizeof url);
        vnc_stripPassword(url); // the session that opens it keeps the password, not the list
        kept = withoutUserPassword(url);
        // A password that stays in the address (a query value) is not written to disk.
        char redacted[sizeof r.url + 64];
        LOG_redactUrl(kept.c_str(), redacted, sizeof redacted);
        if (kept != redacted) return;
    } else {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(document, error);
        if (error) return;
        kept = path.lexically_normal().string();
    }
    if (kept.size() >= static_cast<size_t>(size)) return;
    STR_copy(out, kept.c_str(), size);
}

void MRU_load() {
    g_list.clear();
    char name[16], value[1024], kept[1024];
    bool changed = false;
    for (int i = 0; i < MRU_SIZE; ++i) {
        valueName(i, name, sizeof name);
        if (REG_readString(MRU_SECTION, name, value, sizeof value) <= 0) continue;
        // The file may hold entries written by hand or by another build: they keep what an
        // added entry keeps, and a secret read here is gone from the file at once.
        MRU_keptForm(value, kept, sizeof kept);
        changed = changed || !STR_equal(kept, value);
        if (!kept[0] || std::find(g_list.begin(), g_list.end(), kept) != g_list.end()) {
            changed = true;
            continue;
        }
        g_list.emplace_back(kept);
    }
    if (changed) save();
}

int MRU_add(const char *document) {
    char kept[1024];
    MRU_keptForm(document, kept, sizeof kept);
    if (!kept[0]) return 0;
    for (auto it = g_list.begin(); it != g_list.end(); ++it)
        if (*it == kept) {
            g_list.erase(it);
            break;
        }
    g_list.insert(g_list.begin(), kept);
    if (g_list.size() > static_cast<size_t>(MRU_SIZE)) g_list.resize(MRU_SIZE);
    save();
    return 1;
}

int MRU_count() {
    return static_cast<int>(g_list.size());
}

const char *MRU_entry(int index) {
    if (index < 0 || index >= static_cast<int>(g_list.size())) return nullptr;
    return g_list[static_cast<size_t>(index)].c_str();
}

void MRU_label(int index, char *out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    const char *entry = MRU_entry(index);
    if (!entry) return;
    std::string shown = entry;
    if (shown.size() > kLabelChars) {
        const size_t keep = kLabelChars / 2 - 2;
        const size_t head = static_cast<size_t>(
            STR_utf8FitLength(shown.c_str(), static_cast<int>(keep), static_cast<int>(keep)));
        size_t tail = shown.size() - keep;
        while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xC0) == 0x80)
            ++tail;
        shown = shown.substr(0, head) + "..." + shown.substr(tail);
    }
    // "_1" to "_9", then "1_0", as the class library numbers its list.
    std::string label = index < 9 ? "_" + std::to_string(index + 1) + " " : "1_0 ";
    for (char c : shown) {
        if (c == '_') label += '_'; // a mnemonic marker otherwise
        label += c;
    }
    STR_copyUtf8(out, label.c_str(), size);
}
