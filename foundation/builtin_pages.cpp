// Built-in pages: putting a page of the table onto the RAM disk when it is asked for.
#include "foundation/builtin_pages.h"

#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"

#include <cstdio>
#include <cstring>

namespace {

// The file-open dialog is a built-in page only while the built-in dialogs are chosen;
// otherwise the system dialog serves and a page of that name is the project's own.
bool available(const BIP_Page &page) {
    return std::strcmp(page.name, "QPFileOpenDlg.teq") != 0 || QP_Settings.built_in_dialog != 0;
}

// Size of the RAM-disk file of that name, -1 when there is none (a local file does not count).
int64_t ramSize(const char *name) {
    int h = RA_openEx(name, "rb", 1);
    if (h < 0) return -1;
    int64_t size = RA_size(h);
    RA_close(h);
    return size;
}

} // namespace

const BIP_Page *BIP_find(const char *name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < BIP_PAGE_COUNT; ++i)
        if (std::strcmp(BIP_Table[i].name, name) == 0) return &BIP_Table[i];
    return nullptr;
}

int BIP_write(const char *name) {
    const BIP_Page *page = BIP_find(name);
    if (page == nullptr || !available(*page)) return 0;
    if (SYS_copyToRamdisk(page->name, page->name)) return 1;
    // A disk that refuses the file is not reported here: the caller's open fails instead.
    int h = RA_openEx(page->name, "wb", 1);
    if (h < 0) return 1;
    if (RA_write(page->bytes, 1, (int)page->size, h) == (int)page->size)
        RA_close(h);
    else
        RA_closeDelete(h); // no half page on the disk
    return 1;
}

const char *BIP_authPage(int kind) {
    const char *name = kind == 106 ? "QPAuthentDlg.teq" : kind == 107 ? "QPLoginForm.teq" : nullptr;
    if (name != nullptr) BIP_write(name);
    return name;
}

int SYS_copyToRamdisk(const char *name, const char *localPath) {
    const int64_t size = ramSize(name);
    if (size > 0) return 1;
    if (size == 0) LOG_printStr(0, "Empty file in cache (%s)!!!\n", name);
    FILE *local = SYS_fopen(localPath, "rb");
    if (local == nullptr) return 0;
    if (QP_Settings.debug_level > 0) LOG_printStr(0, "Copy local file [%s] onto ramdisk\n", name);
    int h = RA_openEx(name, "w", 1);
    if (h < 0) {
        LOG_echo("Failed to open RA file [%s] in write mode!\n", name);
        std::fclose(local);
        return 0;
    }
    unsigned char block[2048];
    size_t n;
    bool whole = true;
    while (whole && (n = std::fread(block, 1, sizeof block, local)) > 0)
        whole = RA_write(block, 1, (int)n, h) == (int)n;
    whole = whole && !std::ferror(local);
    std::fclose(local);
    // A page cut short by a full disk would be read as a broken page: drop it.
    if (!whole) {
        RA_closeDelete(h);
        return 0;
    }
    RA_close(h);
    if (QP_Settings.debug_level > 1) LOG_printStr(0, "Load file into [%s] done\n", name);
    return 1;
}

void SYS_nop(void *) {}
