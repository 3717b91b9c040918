// Registry file: one text file of sections and values per program.
#include "foundation/registry.h"

#include "foundation/platform_files.h"
#include "foundation/strings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Holds the text as the program sees it; escape and unescape apply only on the way to and from the
// file.
struct Value {
    std::string name, text;
};
struct Section {
    std::string name;
    std::vector<Value> values;
};
using Store = std::vector<Section>;

// Not recursive. filePath, load, find and save do not take it themselves, so whoever calls them
// must already hold it, and nobody holding it may call readValue or writeValue.
std::mutex g_lock; // one reader or writer of the file at a time, and the folder names
char g_company[64] = "Kestrelwork";
char g_program[64] = "qplib";

// Reads both folder names, so it is called with g_lock held.
std::string filePath() {
    return SYS_userConfigHome() + "/" + g_company + "/" + g_program + "/registry";
}

// A folder name must stay one level: no separator, no "." or "..".
bool validFolderName(const char *name) {
    // The limit matches the 64-byte g_company and g_program: 63 characters and the terminator fit.
    if (!name || !*name || std::strlen(name) >= 64) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strpbrk(name, "/\\");
}

bool validName(const char *name, const char *forbidden) {
    return name && *name && !std::strpbrk(name, forbidden);
}

// A value must stay on one line, so line breaks become two-character escapes. The backslash is
// doubled to keep the two apart: C:\new is stored as C:\\new, since otherwise its \n would be read
// back as a line break.
std::string escape(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += *p;
        }
    }
    return out;
}

// Reverses escape. A backslash before any character other than n or r yields that character, which
// also covers the doubled backslash; a lone one at the end of the text is kept.
std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += c;
        }
    }
    return out;
}

// A file that cannot be opened gives an empty store, which lets the first write start from
// nothing. Comment lines, lines without '=' and lines ahead of the first section are not kept, so
// the next save drops them.
Store load(const std::string &path) {
    Store store;
    FILE *f = SYS_fopenNative(path.c_str(), "r");
    if (!f) return store;
    std::string line;
    // An int, so that EOF stays distinct from a byte of value 255.
    int c;
    Section *current = nullptr;
    auto takeLine = [&]() {
        // Accepts files with CRLF line ends. A value's own trailing carriage return survives
        // because escape wrote it as \r.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            store.push_back({line.substr(1, line.size() - 2), {}});
            // Adding a section may move the earlier ones in memory, so the pointer is taken anew
            // after each push_back.
            current = &store.back();
        } else if (current && !line.empty() && line[0] != '#' && line[0] != ';') {
            // The first '=' splits the line, so a value may contain more of them: a=b=c gives name
            // a and text b=c. A line starting with '=' has no name and is skipped.
            size_t eq = line.find('=');
            if (eq != std::string::npos && eq > 0)
                current->values.push_back({line.substr(0, eq), unescape(line.substr(eq + 1))});
        }
        line.clear();
    };
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            takeLine();
        else
            line += static_cast<char>(c);
    }
    // The last line may lack its line break.
    if (!line.empty()) takeLine();
    std::fclose(f);
    return store;
}

// Writes the store whole or not at all, readable by its owner only.
bool save(const std::string &path, const Store &store) {
    // The error code keeps a failure here from throwing; it is not examined, and the outcome rests
    // on SYS_replaceFile.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    auto write = [](FILE *f, void *data) {
        bool ok = true;
        for (const Section &s : *static_cast<const Store *>(data)) {
            // A section whose last value was deleted disappears from the file.
            if (s.values.empty()) continue;
            ok = ok && std::fprintf(f, "[%s]\n", s.name.c_str()) >= 0;
            for (const Value &v : s.values)
                ok = ok && std::fprintf(f, "%s=%s\n", v.name.c_str(), escape(v.text.c_str()).c_str()) >= 0;
        }
        return ok ? 1 : 0;
    };
    // The callback takes a plain void pointer, hence the cast; it only reads the store.
    return SYS_replaceFile(path.c_str(), 0600, write, const_cast<Store *>(&store)) == 1;
}

// Points into store, so the result is good only while that store lives unchanged. Names compare
// exactly, case included.
const Value *find(const Store &store, const char *section, const char *name) {
    for (const Section &s : store)
        if (s.name == section)
            for (const Value &v : s.values)
                if (v.name == name) return &v;
    return nullptr;
}

// Refuses names that load would read back differently. A value named "[a" with text "b]" would be
// written as [a=b] and taken for a section header.
bool argumentsOk(const char *section, const char *name) {
    return validName(section, "]\n\r") && validName(name, "=\n\r") && name[0] != '[' && name[0] != '#' &&
           name[0] != ';';
}

// Looks a value up in the current program's file; false when missing.
bool readValue(const char *section, const char *name, std::string &text) {
    if (!argumentsOk(section, name)) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Store store = load(filePath());
    const Value *v = find(store, section, name);
    if (!v) return false;
    text = v->text;
    return true;
}

int writeValue(const char *section, const char *name, const char *text) {
    // Null text is refused, while empty text is stored as a value.
    if (!argumentsOk(section, name) || !text) return 0;
    // Held from load to save, because the whole file is rewritten and a change made by another
    // thread in between would be lost.
    std::lock_guard<std::mutex> hold(g_lock);
    std::string path = filePath();
    Store store = load(path);
    Section *target = nullptr;
    for (Section &s : store)
        if (s.name == section) target = &s;
    if (!target) {
        store.push_back({section, {}});
        target = &store.back();
    }
    bool set = false;
    for (Value &v : target->values)
        if (v.name == name) {
            v.text = text;
            set = true;
        }
    if (!set) target->values.push_back({name, text});
    return save(path, store) ? 1 : 0;
}

} // namespace

// An unusable name leaves the current one in place. Later calls use the new folder's file; no
// values are carried over.
void REG_setKey(const char *company) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (validFolderName(company)) STR_copy(g_company, company, sizeof g_company);
}

void REG_setProgram(const char *program) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (validFolderName(program)) STR_copy(g_program, program, sizeof g_program);
}

// Returns -1 when missing, else the length of what out now holds. Without a buffer it returns the
// full length, which lets a caller size one first.
int REG_readString(const char *section, const char *name, char *out, int size) {
    std::string text;
    if (!readValue(section, name, text)) return -1;
    if (out && size > 0) STR_copy(out, text.c_str(), size);
    return out && size > 0 ? static_cast<int>(std::strlen(out)) : static_cast<int>(text.size());
}

int REG_writeString(const char *section, const char *name, const char *value) {
    return writeValue(section, name, value);
}

// Text that does not parse as a number gives the default too, just as a missing value does.
int REG_readInt(const char *section, const char *name, int defaultValue) {
    std::string text;
    int value = 0;
    if (!readValue(section, name, text) || !STR_parseInt(text.c_str(), &value)) return defaultValue;
    return value;
}

int REG_writeInt(const char *section, const char *name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return writeValue(section, name, text);
}

// All checks come before the copy, so out is untouched on -1. The stored text must have two hex
// digits per byte, and out must hold them all: 6 characters need a size of at least 3.
int REG_readBinary(const char *section, const char *name, void *out, int size) {
    std::string text;
    if (!readValue(section, name, text) || text.size() % 2 != 0) return -1;
    int count = static_cast<int>(text.size() / 2);
    if (!out || size < count) return -1;
    std::vector<unsigned char> bytes(static_cast<size_t>(count) + 1);
    if (STR_hexToBytes(bytes.data(), text.c_str()) != count) return -1;
    std::memcpy(out, bytes.data(), static_cast<size_t>(count));
    return count;
}

// Stored as hex because writeValue takes terminated text, which a zero byte would cut short. Three
// bytes become 6 characters; the extra one leaves room for a terminator and is then trimmed off.
int REG_writeBinary(const char *section, const char *name, const void *bytes, int count) {
    if (!bytes || count < 0) return 0;
    std::string text(static_cast<size_t>(count) * 2 + 1, '\0');
    STR_bytesToHex(text.data(), static_cast<const unsigned char *>(bytes), count);
    text.resize(static_cast<size_t>(count) * 2);
    return writeValue(section, name, text.c_str());
}

// Returns 1 only when the value was found and the file saved without it.
int REG_deleteValue(const char *section, const char *name) {
    if (!argumentsOk(section, name)) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    std::string path = filePath();
    Store store = load(path);
    for (Section &s : store)
        if (s.name == section)
            for (size_t i = 0; i < s.values.size(); i++)
                if (s.values[i].name == name) {
                    s.values.erase(s.values.begin() + static_cast<long>(i));
                    return save(path, store) ? 1 : 0;
                }
    return 0;
}

// On entry *size is the buffer's capacity, on return the bytes needed with the terminator. For
// "abc" that is 4: a capacity of 3, or a null buffer, gets SYS_ERROR_MORE_DATA and *size set to 4,
// so the caller can retry.
int SYS_readRegistry(const char *subKey, int rootKey, const char *valueName, char *buffer, int *size) {
    if (!subKey || !valueName || !size) return SYS_ERROR_FILE_NOT_FOUND;
    if (rootKey != SYS_HKEY_CURRENT_USER) return SYS_ERROR_FILE_NOT_FOUND;
    // "Software\<company>\<program>\<section>", either separator, case as Windows ignores it.
    char key[512];
    STR_copy(key, subKey, sizeof key);
    STR_replaceChar(key, '/', '\\');
    char *parts[4] = {};
    int n = 0;
    // Cuts key in place at each separator. Software\A\B\Main gives four parts, the last being the
    // section; a key with fewer levels leaves n below 4 and is refused.
    for (char *p = key; n < 4;) {
        parts[n++] = p;
        char *sep = std::strchr(p, '\\');
        if (!sep) break;
        *sep = 0;
        p = sep + 1;
    }
    if (n != 4 || !STR_equalNoCase(parts[0], "Software")) return SYS_ERROR_FILE_NOT_FOUND;
    std::string text;
    {
        // The lock ends with this block because readValue takes it again and would otherwise
        // deadlock.
        std::lock_guard<std::mutex> hold(g_lock);
        if (!STR_equalNoCase(parts[1], g_company) || !STR_equalNoCase(parts[2], g_program))
            return SYS_ERROR_FILE_NOT_FOUND;
    }
    if (!readValue(parts[3], valueName, text)) return SYS_ERROR_FILE_NOT_FOUND;
    int needed = static_cast<int>(text.size()) + 1;
    if (!buffer || *size < needed) {
        *size = needed;
        return SYS_ERROR_MORE_DATA;
    }
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
    *size = needed;
    return 0;
}
