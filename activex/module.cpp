// The control module: registration of its classes and typelib, its class objects, and the
// count of live objects.
//
// Class entries go into the registry file "Classes" of the Kestrelwork registry layer (the one
// the desktop program keeps its values in); the typelib is placed in the user's data folder.
// Each export stops at its first failing step with its code.
#include "activex/module.h"
#include "activex/qpax.h"
#include "activex/qpax_module.h"
#include "foundation/platform_files.h"
#include "foundation/registry.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kRegistryCompany = "Kestrelwork";
constexpr const char *kRegistryProgram = "Classes";
constexpr const char *kCtrlProgId = "QPAX.QPAXCtrl.1";
constexpr const char *kTypeLibId = "{E579F913-B5AB-4BB2-829A-0CEF20D5F51E}";
constexpr const char *kTypeLibVersion = "1.8";
constexpr const char *kTypeLibFile = "QPAX-1.8.typelib";
// Every compiled GObject Introspection typelib begins with these bytes.
constexpr char kTypeLibMagic[] = "GOBJ\nMETADATA\r\n\032";
constexpr size_t kTypeLibMagicSize = sizeof kTypeLibMagic - 1;

int g_liveObjects = 0; // GTK's thread alone creates and drops them

struct Entry {
    std::string section, name, value;
};

void useClassRegistry() {
    REG_setKey(kRegistryCompany);
    REG_setProgram(kRegistryProgram);
}

// This library's own file, as the loader found it (asked of a function no other copy can
// stand in for).
std::string libraryPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&libraryPath), &info) || !info.dli_fname) return {};
    std::error_code ec;
    const fs::path path = fs::absolute(info.dli_fname, ec);
    return ec ? std::string() : path.string();
}

// The user's typelib folder: $XDG_DATA_HOME (or ~/.local/share) / Kestrelwork / girepository-1.0.
fs::path typeLibFolder() {
    return fs::path(SYS_userDataHome()) / kRegistryCompany / "girepository-1.0";
}

std::string classSection(const char *classId) {
    return std::string("CLSID\\") + classId;
}

// Every value registration writes, in order; unregistration removes the same.
std::vector<Entry> classEntries(const std::string &library) {
    const std::string ctrl = classSection(AX_CTRL_CLASS_ID), page = classSection(AX_PAGE_CLASS_ID);
    return {
        {kCtrlProgId, "Name", AX_CTRL_TYPE_NAME},
        {kCtrlProgId, "CLSID", AX_CTRL_CLASS_ID},
        {ctrl, "Name", AX_CTRL_TYPE_NAME},
        {ctrl, "ProgID", kCtrlProgId},
        {ctrl, "InprocServer32", library},
        {ctrl, "ThreadingModel", "Apartment"},
        {ctrl, "ToolboxBitmap32", library + ", 1"},
        {ctrl, "MiscStatus", std::to_string(AX_MISC_STATUS)},
        {ctrl, "TypeLib", kTypeLibId},
        {ctrl, "Version", kTypeLibVersion},
        {ctrl, "TypeLibPath", (typeLibFolder() / kTypeLibFile).string()},
        {page, "Name", AX_PAGE_TYPE_NAME},
        {page, "InprocServer32", library},
        {page, "ThreadingModel", "Apartment"},
    };
}

int writeBytes(FILE *f, void *data) {
    const auto *bytes = static_cast<const std::string *>(data);
    return std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size() ? 1 : 0;
}

// The typelib beside this library, copied into the user's typelib folder.
bool placeTypeLib(const std::string &library) {
    if (library.empty()) return false;
    std::ifstream in(fs::path(library).parent_path() / kTypeLibFile, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kTypeLibMagicSize || bytes.compare(0, kTypeLibMagicSize, kTypeLibMagic) != 0) return false;
    std::error_code ec;
    const fs::path folder = typeLibFolder();
    fs::create_directories(folder, ec);
    if (ec) return false;
    return SYS_replaceFile((folder / kTypeLibFile).c_str(), 0644, writeBytes, &bytes) == 1;
}

bool registerClasses(const std::string &library) {
    useClassRegistry();
    for (const Entry &e : classEntries(library))
        if (!REG_writeString(e.section.c_str(), e.name.c_str(), e.value.c_str())) return false;
    return true;
}

bool unregisterClasses() {
    useClassRegistry();
    for (const Entry &e : classEntries(std::string()))
        if (REG_readString(e.section.c_str(), e.name.c_str(), nullptr, 0) >= 0 &&
            !REG_deleteValue(e.section.c_str(), e.name.c_str()))
            return false;
    return true;
}

} // namespace

void AX_objectCreated() {
    g_liveObjects++;
}
void AX_objectDestroyed() {
    g_liveObjects--;
}

gchar *qpax_ctrl_get_type_lib(void) {
    const fs::path path = typeLibFolder() / kTypeLibFile;
    std::error_code ec;
    return fs::is_regular_file(path, ec) ? g_strdup(path.c_str()) : nullptr;
}

extern "C" {

QPAX_HRESULT DllRegisterServer(void) {
    const std::string library = libraryPath();
    if (!placeTypeLib(library)) return QPAX_SELFREG_E_TYPELIB;
    if (!registerClasses(library)) return QPAX_SELFREG_E_CLASS;
    return QPAX_S_OK;
}

QPAX_HRESULT DllUnregisterServer(void) {
    std::error_code ec;
    if (!fs::remove(typeLibFolder() / kTypeLibFile, ec) || ec) return QPAX_SELFREG_E_TYPELIB;
    if (!unregisterClasses()) return QPAX_SELFREG_E_CLASS;
    return QPAX_S_OK;
}

QPAX_HRESULT DllGetClassObject(const char *classId, GType *classObject) {
    if (!classObject) return QPAX_E_POINTER;
    *classObject = 0;
    if (classId && g_ascii_strcasecmp(classId, AX_CTRL_CLASS_ID) == 0)
        *classObject = QPAX_TYPE_CTRL;
    else if (classId && g_ascii_strcasecmp(classId, AX_PAGE_CLASS_ID) == 0)
        *classObject = QPAX_TYPE_PROP_PAGE;
    return *classObject ? QPAX_S_OK : QPAX_CLASS_E_NOTAVAILABLE;
}

QPAX_HRESULT DllCanUnloadNow(void) {
    return g_liveObjects == 0 ? QPAX_S_OK : QPAX_S_FALSE;
}

} // extern "C"
