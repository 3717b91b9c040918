// RAM disk: a pool of 256-byte blocks with a directory of named files; and the file-handle
// layer that dispatches between RAM-disk files and local file slots.
#include "foundation/ramdisk.h"

#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#if defined(QP_ASAN) && QP_ASAN
#include <sanitizer/asan_interface.h>
#define RA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define RA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define RA_POISON(p, n) ((void)(p), (void)(n))
#define RA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr unsigned kDefaultKb = 8196;
constexpr unsigned kMaxKb = 0x400000;
constexpr uint8_t kFull = 253; // block state: all 252 data bytes written
constexpr unsigned kTracePeaks = 0x40;

struct DirEntry {
    bool used;
    char mode;         // 'w' open for writing, 'r' open for reading, 0 closed
    int32_t readers;   // slots reading the file
    int32_t size;      // bytes
    int32_t first;     // first block
    int64_t writeTime; // seconds since 1970, set when a written file is closed
    uint64_t stamp;    // changes whenever the file is opened for writing or appending
    int32_t hintBlock;   // a block reached by the last seek (valid when hintBlockNo > 0), so that
    int32_t hintBlockNo; // readers seeking far into a long chain do not walk it from its start
    RA_Owner owner;
    char name[RA_NAME_SIZE];
};

struct Slot {
    bool used;
    char mode;       // 'w' or 'r'
    int32_t dir;     // directory index
    int32_t first;   // first block of the file
    int32_t block;   // current block
    int32_t pos;     // reading: offset of the next byte in the block (1..253)
    int32_t blockNo; // how many blocks of the chain lie before the current one
    int64_t size;
};

unsigned char *g_pool = nullptr;
uint32_t g_blocks = 0;
uint32_t g_nextSearch = 0;
uint32_t g_freeBlocks = 0;
std::vector<uint8_t> g_taken; // 1 per block in a chain: allocation never reads the blocks themselves
unsigned g_peak = 0;
std::atomic<int> g_purgePending{0};
std::atomic<bool> g_ready{false};
std::mutex g_initLock;
OS_Mutex *g_mutex = nullptr;
DirEntry g_dir[RA_MAX_FILES];
Slot g_slots[RA_MAX_OPEN];

// The disk mutex, held for one scope.
class DiskLock {
  public:
    DiskLock() { os_mut_wait(g_mutex, OS_WAIT_INFINITE); }
    ~DiskLock() { os_mut_release(g_mutex); }
    DiskLock(const DiskLock &) = delete;
    DiskLock &operator=(const DiskLock &) = delete;
};

unsigned char *blockAt(int32_t i) {
    return g_pool + size_t(i) * RA_BLOCK_SIZE;
}

int32_t linkOf(int32_t i) {
    const unsigned char *b = blockAt(i);
    return (int32_t(b[253]) << 16) | (int32_t(b[254]) << 8) | b[255];
}

void setLink(int32_t i, int32_t next) {
    unsigned char *b = blockAt(i);
    b[253] = uint8_t(next >> 16);
    b[254] = uint8_t(next >> 8);
    b[255] = uint8_t(next);
}

// What the page engine tells the disk (registered at start-up); without it every page is a
// main page and page-relative names cannot be stored.
std::atomic<const RA_EngineHooks *> g_hooks{nullptr};
RA_EngineHooks g_hookCopy{};

int layerMode() {
    const RA_EngineHooks *h = g_hooks.load();
    return h && h->layerMode ? h->layerMode() : 0;
}

bool peakKept() {
    return QP_Settings.debug_level > 1 || (OEM_debugFlags() & kTracePeaks);
}

// Next fit from the last block taken. Under the disk mutex.
int32_t allocBlock() {
    for (uint32_t k = 1; k <= g_blocks; k++) {
        uint32_t i = (g_nextSearch + k) % g_blocks;
        if (g_taken[i]) continue;
        g_taken[i] = 1;
        g_freeBlocks--;
        RA_UNPOISON(blockAt(int32_t(i)), RA_BLOCK_SIZE);
        blockAt(int32_t(i))[0] = 1;
        setLink(int32_t(i), int32_t(i));
        g_nextSearch = i;
        return int32_t(i);
    }
    LOG_error(0, "Error: Out of memory in Ramdisk\n", nullptr);
    g_purgePending = 1;
    return -1;
}

// Frees a chain: follows links while blocks are full. Under the disk mutex.
void freeChain(int32_t first) {
    int32_t i = first;
    for (uint32_t guard = 0; guard < g_blocks && i >= 0 && uint32_t(i) < g_blocks && g_taken[i]; guard++) {
        unsigned char *b = blockAt(i);
        uint8_t state = b[0];
        int32_t next = linkOf(i);
        b[0] = 0;
        g_taken[i] = 0;
        g_freeBlocks++;
        RA_POISON(b, RA_BLOCK_SIZE);
        if (state != kFull || next == i) break;
        i = next;
    }
}

int findEntry(const char *name, RA_Owner owner) {
    for (int i = 0; i < RA_MAX_FILES; i++)
        if (g_dir[i].used && g_dir[i].owner == owner && STR_equalNoCase(g_dir[i].name, name)) return i;
    return -1;
}

int takeSlot() {
    for (int i = 0; i < RA_MAX_OPEN; i++)
        if (!g_slots[i].used) return i;
    return -1;
}

void freeEntry(int d) {
    freeChain(g_dir[d].first);
    g_dir[d] = DirEntry{};
    g_dir[d].size = -1;
}

// Under the disk mutex: slot index, -1 missing or no slot, -2 open for writing.
int openRead(const char *name, RA_Owner owner) {
    int d = findEntry(name, owner);
    if (d < 0) return -1;
    if (g_dir[d].mode == 'w') return -2;
    int s = takeSlot();
    if (s < 0) return -1;
    g_dir[d].mode = 'r';
    g_dir[d].readers++;
    g_slots[s] = Slot{true, 'r', d, g_dir[d].first, g_dir[d].first, 1, 0, g_dir[d].size};
    return s;
}

int startWriting(int d, int s, int32_t block, int32_t blockNo, int64_t size) {
    static uint64_t s_nextStamp = 0;
    g_dir[d].mode = 'w';
    g_dir[d].stamp = ++s_nextStamp;
    g_dir[d].hintBlockNo = 0;
    g_slots[s] = Slot{true, 'w', d, g_dir[d].first, block, 0, blockNo, size};
    return s;
}

// Under the disk mutex: slot index, -1 (directory full, no slot, no block) or -2 (open).
int create(const char *name, RA_Owner owner) {
    int d = findEntry(name, owner);
    if (d >= 0) {
        if (g_dir[d].mode) return -2; // open for reading or writing
    } else {
        for (int i = 0; i < RA_MAX_FILES && d < 0; i++)
            if (!g_dir[i].used) d = i;
        if (d < 0) return -1;
    }
    int s = takeSlot();
    if (s < 0) return -1;
    if (g_dir[d].used) freeChain(g_dir[d].first); // truncate: the old chain goes first
    int32_t b = allocBlock();
    if (b < 0) {
        if (g_dir[d].used) freeEntry(d); // its chain is gone: the file is gone with it
        return -1;
    }
    if (!g_dir[d].used) {
        g_dir[d] = DirEntry{};
        g_dir[d].used = true;
        g_dir[d].owner = owner;
        STR_copy(g_dir[d].name, name, RA_NAME_SIZE);
    }
    g_dir[d].first = b;
    g_dir[d].size = 0;
    return startWriting(d, s, b, 0, 0);
}

int openAppend(const char *name, RA_Owner owner) {
    int d = findEntry(name, owner);
    if (d < 0) return create(name, owner);
    if (g_dir[d].mode) return -2;
    int s = takeSlot();
    if (s < 0) return -1;
    int32_t b = g_dir[d].first, count = 0;
    while (blockAt(b)[0] == kFull && linkOf(b) != b) {
        b = linkOf(b);
        count++;
    }
    return startWriting(d, s, b, count, g_dir[d].size);
}

Slot *ramSlot(int handle) {
    if (handle < 16 || handle > 31) return nullptr;
    Slot &s = g_slots[handle - 16];
    return s.used ? &s : nullptr;
}

bool isLocal(int handle) {
    return handle >= 1 && handle <= 15;
}

// Appends a block to a writer's chain.
bool extend(Slot &s) {
    DiskLock lock;
    int32_t b = allocBlock();
    if (b < 0) {
        LOG_error(0, "Out of memory in Ramdisk!\n", nullptr);
        return false;
    }
    blockAt(s.block)[0] = kFull;
    setLink(s.block, b);
    s.block = b;
    s.blockNo++;
    return true;
}

// Reads or skips up to count bytes from a reader slot.
int64_t readSlot(Slot &s, unsigned char *out, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        unsigned char *b = blockAt(s.block);
        int state = b[0];
        if (s.pos < state) {
            int64_t n = std::min<int64_t>(count - done, state - s.pos);
            if (out) std::memcpy(out + done, b + s.pos, size_t(n));
            s.pos += int32_t(n);
            done += n;
            continue;
        }
        if (state != kFull) break;
        int32_t next = linkOf(s.block);
        if (next == s.block) break;
        s.block = next;
        s.pos = 1;
        s.blockNo++;
    }
    return done;
}

void releaseSlot(Slot &s) {
    DirEntry &e = g_dir[s.dir];
    if (s.mode == 'w') {
        e.size = int32_t(std::min<int64_t>(s.size, INT32_MAX));
        e.writeTime = SYS_time();
        e.mode = 0;
        if (peakKept()) g_peak = std::max(g_peak, g_blocks * unsigned(RA_BLOCK_SIZE) - RA_freeBytes());
    } else if (--e.readers <= 0) {
        e.readers = 0;
        e.mode = 0;
    }
    s = Slot{};
}

bool keptPage(const char *name) {
    return STR_equalNoCase(name, "alphapad.teq") || STR_equalNoCase(name, "keypad.teq") ||
           STR_equalNoCase(name, "MsgBox.teq");
}

// ---- Storing a file for the user ---------------------------------------------------------------

// Values from the host only (access mode 0): there is no controller to fetch a page's file from.
int accessMode() {
    const RA_EngineHooks *h = g_hooks.load();
    return h && h->accessMode ? h->accessMode() : 0;
}

// A URL for a page-relative name on the page's base; 0 when none can be made.
int buildQuery(char *out, int size, const char *name) {
    const RA_EngineHooks *h = g_hooks.load();
    return h && h->buildQuery ? h->buildQuery(out, size, name) : 0;
}

void storeFailed(const char *path) {
    if (QP_Settings.featureFlags & 0x1000)
        SYS_messageBox(130, "Failed to save file:\n%s", path);
    else
        LOG_error(0, "Failed to save file:\n%s", path);
}

} // namespace

// ---- Disk -------------------------------------------------------------------------------------------

int RA_init() {
    if (g_ready.load(std::memory_order_acquire)) return 1;
    std::lock_guard<std::mutex> guard(g_initLock);
    if (g_ready.load(std::memory_order_relaxed)) return 1;
    // Without its mutex the disk is not used at all: the call that needed it fails, and the
    // next one asks again.
    if (!g_mutex && !os_mut_create(&g_mutex)) return 0;
    size_t bytes;
    unsigned kb = QP_Settings.mem_ramdisk_kb;
    if (kb > kMaxKb) {
        LOG_printInt(0,
                     "Error found in configuration file: mem_ramdisk_kb [%u] is greater than the max size!\n",
                     int(kb));
        QP_Settings.mem_ramdisk_kb = kMaxKb;
        bytes = 0;
    } else {
        bytes = kb ? size_t(kb) * 1024 : size_t(kDefaultKb) * 1024 + 4096; // 0x801000
    }
    if (bytes) {
        g_pool = static_cast<unsigned char *>(std::calloc(bytes, 1));
        if (!g_pool) {
            // Never end the host's process: the engine runs without a RAM disk.
            LOG_error(0, "Failed to initialize Ramdisk!\n", nullptr);
            bytes = 0;
        } else {
            // Made resident now: next fit walks the whole pool as files are rewritten (a list's
            // item file on every full drawing), which would otherwise add a page of resident
            // memory every 16 blocks for hours on a page at rest.
            volatile unsigned char *touch = g_pool;
            for (size_t i = 0; i < bytes; i += 4096) touch[i] = 0;
        }
    }
    g_blocks = uint32_t(bytes / RA_BLOCK_SIZE);
    g_taken.assign(g_blocks, 0);
    g_freeBlocks = g_blocks;
    g_nextSearch = 0;
    g_peak = 0;
    for (DirEntry &e : g_dir) {
        e = DirEntry{};
        e.size = -1;
    }
    for (Slot &s : g_slots)
        s = Slot{};
    RA_POISON(g_pool, size_t(g_blocks) * RA_BLOCK_SIZE); // every block is free
    g_purgePending = 0;
    g_ready.store(true, std::memory_order_release);
    return 1;
}

void RA_releaseForTest() {
    std::lock_guard<std::mutex> guard(g_initLock);
    if (g_pool) {
        RA_UNPOISON(g_pool, size_t(g_blocks) * RA_BLOCK_SIZE);
        std::free(g_pool);
    }
    g_pool = nullptr;
    g_blocks = 0;
    g_taken.clear();
    g_ready = false;
}

const unsigned char *RA_poolForTest(unsigned *blocks) {
    if (blocks) *blocks = g_blocks;
    return g_pool;
}

unsigned RA_defaultKb() {
    return kDefaultKb;
}

unsigned RA_freeBytes() {
    return g_freeBlocks * unsigned(RA_BLOCK_SIZE);
}

unsigned RA_peak() {
    return g_peak;
}

int RA_purgePending() {
    return g_purgePending.load();
}

void RA_trace(const char *format, const char *name, const char *mode) {
    if (QP_Settings.debug_level <= 2) return;
    LOG_printStr(1, format, name);
    if (mode) LOG_printStr(0, " (%s)\n", mode);
}

// ---- Opening and closing -------------------------------------------------------------------------------

namespace {

int openIn(const char *name, const char *mode, int noLocal, RA_Owner owner) {
    if (!name || !*name || !RA_init()) return -1;
    RA_trace("RA: Open File: %s", name, mode ? mode : "");
    if (!mode) mode = "";
    int s;
    switch (mode[0]) {
    case 'r': {
        {
            DiskLock lock;
            s = openRead(name, owner);
        }
        if (s >= 0) return s + 16;
        if (s == -2 || noLocal) return -1;
        if (RES_isRemote() && STR_endsWithNoCase(name, ".html")) return -1;
        int h = LFILE_open(name);
        if (h > 0 && layerMode() != 0 && STR_endsWithNoCase(name, ".teq")) RA_copyLocalToRam(name, mode, &h);
        return h;
    }
    case 'w': {
        DiskLock lock;
        s = create(name, owner);
        break;
    }
    case 'a': {
        DiskLock lock;
        s = openAppend(name, owner);
        break;
    }
    default:
        LOG_printStr(0, "Error: Failed to open file in Ramdisk, due to invalid mode %s\n", mode);
        return -1;
    }
    return s >= 0 ? s + 16 : s;
}

} // namespace

int RA_openEx(const char *name, const char *mode, int noLocal) {
    return openIn(name, mode, noLocal, RA_OWNER_CONTROLLER);
}

int RA_openOwned(const char *name, const char *mode, RA_Owner owner) {
    return openIn(name, mode, 1, owner);
}

int RA_open(const char *name, const char *mode) {
    return RA_openEx(name, mode, 0);
}

int RA_openOrZero(const char *name, const char *mode) {
    int h = RA_openEx(name, mode, 0);
    return h < 0 ? 0 : h;
}

int RA_close(int handle) {
    if (isLocal(handle)) return LFILE_close(handle);
    Slot *s = ramSlot(handle);
    if (!s) return 0;
    DiskLock lock;
    releaseSlot(*s);
    return 0;
}

int RA_closeDelete(int handle) {
    if (isLocal(handle)) return LFILE_close(handle);
    Slot *s = ramSlot(handle);
    if (!s) return 0;
    DiskLock lock;
    int d = s->dir;
    releaseSlot(*s);
    if (!g_dir[d].mode) freeEntry(d); // another reader keeps the file
    return 0;
}

int RA_copyLocalToRam(const char *name, const char *mode, int *localHandle) {
    int local = *localHandle;
    int ram = RA_openEx(name, "w", 1);
    if (ram < 0) return 0;
    unsigned char piece[256];
    int64_t copied = 0;
    int n;
    while ((n = LFILE_read(local, piece, sizeof piece)) > 0) {
        if (RA_write(piece, 1, n, ram) != n) break;
        copied += n;
    }
    if (copied == LFILE_size(local)) {
        LFILE_close(local);
        RA_close(ram);
        *localHandle = RA_openEx(name, mode, 1);
        return 1;
    }
    RA_closeDelete(ram);
    LFILE_close(local);
    *localHandle = LFILE_open(name);
    return 0;
}

// ---- Reading and writing ------------------------------------------------------------------------------

int RA_getc(int handle) {
    if (isLocal(handle)) return LFILE_getc(handle);
    Slot *s = ramSlot(handle);
    if (!s || s->mode != 'r') return -1;
    const unsigned char *b = blockAt(s->block);
    if (s->pos < b[0]) return b[s->pos++]; // inside the block: the common case
    unsigned char c;
    return readSlot(*s, &c, 1) == 1 ? c : -1;
}

int RA_read(void *buffer, int, int count, int handle) {
    if (count <= 0) return 0;
    if (isLocal(handle)) return LFILE_read(handle, buffer, count);
    Slot *s = ramSlot(handle);
    if (!s || s->mode != 'r') return 0;
    return int(readSlot(*s, static_cast<unsigned char *>(buffer), count));
}

int RA_putc(int c, int handle) {
    Slot *s = ramSlot(handle);
    if (!s || s->mode != 'w') return -1;
    unsigned char *b = blockAt(s->block);
    if (b[0] == kFull) {
        if (!extend(*s)) return -1;
        b = blockAt(s->block);
    }
    b[b[0]] = uint8_t(c);
    b[0]++;
    s->size++;
    return c & 0xFF;
}

int RA_write(const void *bytes, int, int count, int handle) {
    Slot *s = ramSlot(handle);
    if (!s || s->mode != 'w' || !bytes) return 0;
    auto *in = static_cast<const unsigned char *>(bytes);
    int done = 0;
    // One lock for the whole write, not one for each block it fills (extend takes it again).
    DiskLock lock;
    while (done < count) {
        unsigned char *b = blockAt(s->block);
        if (b[0] == kFull) {
            if (!extend(*s)) return -1; // bytes written so far stay
            b = blockAt(s->block);
        }
        int n = std::min(count - done, int(kFull) - b[0]);
        std::memcpy(b + b[0], in + done, size_t(n));
        b[0] = uint8_t(b[0] + n);
        s->size += n;
        done += n;
    }
    return done;
}

int RA_puts(const char *text, int handle) {
    return text ? RA_write(text, 1, int(std::strlen(text)), handle) : 0;
}

int RA_seek(int handle, int64_t offset, int origin) {
    if (isLocal(handle)) return LFILE_seek(handle, offset, origin);
    Slot *s = ramSlot(handle);
    if (!s || s->mode != 'r' || offset < 0) return 0;
    switch (origin) {
    case 0: {
        s->block = s->first;
        s->pos = 1;
        s->blockNo = 0;
        // From the block the last seek reached when it lies before the target: the chain is not
        // changed while the file is open for reading.
        DiskLock lock;
        const DirEntry &e = g_dir[s->dir];
        if (e.hintBlockNo > 0 && int64_t(e.hintBlockNo) * RA_BLOCK_DATA <= offset) {
            s->block = e.hintBlock;
            s->blockNo = e.hintBlockNo;
            offset -= int64_t(e.hintBlockNo) * RA_BLOCK_DATA;
        }
        break;
    }
    case 1:
        break;
    case 2:
        readSlot(*s, nullptr, INT64_MAX);
        break;
    default:
        return 0;
    }
    readSlot(*s, nullptr, offset);
    if (origin == 0 && s->blockNo > 0) {
        DiskLock lock;
        g_dir[s->dir].hintBlock = s->block;
        g_dir[s->dir].hintBlockNo = s->blockNo;
    }
    return 0;
}

int64_t RA_tell(int handle) {
    if (isLocal(handle)) return LFILE_tell(handle);
    Slot *s = ramSlot(handle);
    if (!s) return 0;
    if (s->mode == 'w') return s->size;
    return int64_t(s->blockNo) * RA_BLOCK_DATA + s->pos - 1;
}

int64_t RA_size(int handle) {
    if (isLocal(handle)) return LFILE_size(handle);
    Slot *s = ramSlot(handle);
    return s ? s->size : 0;
}

int64_t RA_stamp(int handle) {
    if (isLocal(handle)) return LFILE_stamp(handle);
    Slot *s = ramSlot(handle);
    if (!s) return -1;
    DiskLock lock;
    return static_cast<int64_t>(g_dir[s->dir].stamp & 0x7FFFFFFFFFFFFFFFull);
}

const char *RA_fileName(int handle) {
    Slot *s = ramSlot(handle);
    return s ? g_dir[s->dir].name : nullptr;
}

// ---- By name ---------------------------------------------------------------------------------------------

int RA_existsOwned(const char *name, RA_Owner owner) {
    if (!name || !*name || !RA_init()) return 0;
    DiskLock lock;
    int d = findEntry(name, owner);
    return d >= 0 && g_dir[d].mode != 'w' ? 1 : 0; // no slot is taken for the test
}

int RA_exists(const char *name) {
    return RA_existsOwned(name, RA_OWNER_CONTROLLER);
}

int RA_deleteOwned(const char *name, RA_Owner owner) {
    if (!name || !*name) return 0;
    if (!RA_init()) return -1;
    RA_trace("RA: Del. File: %s\n", name, nullptr);
    DiskLock lock;
    int d = findEntry(name, owner);
    if (d < 0 || g_dir[d].mode) return -1;
    freeEntry(d);
    return d;
}

int RA_delete(const char *name) {
    return RA_deleteOwned(name, RA_OWNER_CONTROLLER);
}

int RA_purge(const char *ending) {
    if (!RA_init()) return 0;
    DiskLock lock;
    int count = 0;
    for (int d = 0; d < RA_MAX_FILES; d++) {
        DirEntry &e = g_dir[d];
        if (!e.used) continue;
        if (e.owner == RA_OWNER_CONTROLLER ? keptPage(e.name) : ending != nullptr) continue;
        if (ending && !STR_endsWithNoCase(e.name, ending)) continue;
        RA_trace("RA: Del. File: %s\n", e.name, nullptr);
        if (e.mode) continue;
        freeEntry(d);
        count++;
    }
    return count;
}

int RA_purgeOwner(RA_Owner owner) {
    // A disk not made yet holds nothing; making it now would size it before the settings are read.
    if (!g_ready.load(std::memory_order_acquire)) return 0;
    DiskLock lock;
    int count = 0;
    for (int d = 0; d < RA_MAX_FILES; d++) {
        DirEntry &e = g_dir[d];
        if (!e.used || e.mode || e.owner != owner) continue;
        RA_trace("RA: Del. File: %s\n", e.name, nullptr);
        freeEntry(d);
        count++;
    }
    return count;
}

void RA_purgePages() {
    RA_purge(".teq");
    if (QP_Settings.codesysGeneration == 2) {
        RA_purge(".xml");
        RA_purge(".zip");
    }
}

int RA_purgeCache() {
    if (!g_purgePending.load()) return 0;
    RA_purgePages();
    g_purgePending = 0;
    return 1;
}

int RA_confinedName(const char *name) {
    if (!name || std::strlen(name) >= RA_NAME_SIZE) return 0;
    return SYS_isConfinedName(name);
}

void RA_setEngineHooks(const RA_EngineHooks *hooks) {
    if (hooks) g_hookCopy = *hooks;
    g_hooks.store(hooks ? &g_hookCopy : nullptr);
}

int RA_storeFile(const char *nameOrUrl) {
    if (!nameOrUrl || !*nameOrUrl) return 0;
    char url[256];
    const char *fileName;
    if (STR_startsWithNoCase("http:", nameOrUrl) || STR_startsWithNoCase("https:", nameOrUrl)) {
        STR_copy(url, nameOrUrl, sizeof url);
        const char *slash = std::strrchr(nameOrUrl, '/');
        fileName = slash ? slash + 1 : nameOrUrl;
    } else {
        if (std::strchr(nameOrUrl, ':')) return 0;
        if (accessMode() == 0 || buildQuery(url, sizeof url, nameOrUrl) <= 0) return 0;
        fileName = nameOrUrl;
    }
    // The name comes from a page: it may not leave the storage folder.
    if (!RA_confinedName(fileName)) {
        LOG_error(0, "Store file: refused name %s\n", fileName);
        return 0;
    }
    char path[260];
    int created = 0; // the store made the file: a failed download takes it away again
    if (!QP_Settings.built_in_dialog) {
        if (!SYS_saveFileDialog(fileName, path, 0)) return 0;
    } else {
        STR_copy(path, QP_Settings.storage_path, sizeof path);
        if (!STR_append(path, fileName, sizeof path)) {
            storeFailed(fileName);
            return 0;
        }
        LOG_printStr(0, "Store file: %s\n", path);
        if (!SYS_createFile(path, &created)) {
            storeFailed(path);
            return 0;
        }
    }
    int err = RES_remoteFiles()->download(url, path);
    if (err != 0) {
        if (created) Kestrel_deleteFile(path);
        char text[300];
        std::snprintf(text, sizeof text, "%s (%d)", path, err);
        storeFailed(text);
        return 0;
    }
    if (QP_Settings.featureFlags & 0x1000) SYS_messageBox(1, "File successfully saved\n%s", path);
    return 1;
}

