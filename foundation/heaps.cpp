// Memory heaps: bump allocators over blocks taken once from the system.
#include "foundation/heaps.h"

#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>

#if defined(QP_ASAN) && QP_ASAN
#include <sanitizer/asan_interface.h>
#define QP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QP_POISON(p, n) ((void)(p), (void)(n))
#define QP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kAlign = 8; // records hold pointers and doubles
constexpr unsigned kLrHeapDefaultKb = 2048;
constexpr unsigned kMaxHeapKb = 1u << 20; // 1 GB: far above any project, below what fails to map
constexpr int kUtilHeap = 6;
constexpr size_t kUtilTableEntries = 20000;
constexpr unsigned kTraceHeapPeaks = 0x40; // OEM debug flag: heap reports at every level

// One of heaps 1 to 4. All sizes and positions in bytes (multiples of 8).
struct Heap {
    unsigned char *base = nullptr; // moved up past a kept prefix (heap 1)
    size_t capacity = 0;
    size_t position = 0;
    size_t handed = 0; // bytes handed out since the last clearing
    size_t peak = 0;   // highest handed since load
    size_t kept = 0;   // heap 1: bytes of the kept prefix below base
    bool refused = false; // the system refused its block: allocations fail until the next init
};

struct UtilEntry {
    unsigned char *pointer;
    size_t size; // rounded
};

struct UtilHeap {
    unsigned char *base = nullptr;
    bool refused = false; // as Heap::refused
    size_t capacity = 0;
    size_t position = 0;
    size_t lastStart = 0;       // where the last block began
    size_t touched = 0;         // end of what was ever handed out; beyond it the block is still zero
    UtilEntry *table = nullptr; // first block of the heap itself, not recorded in itself
    size_t count = 0;
};

Heap g_heaps[5]; // 1 to 4 used

// Heaps 1 and 2 are shared: the engine thread reads pages into heap 1 with no lock held, while
// a thread that reaches the value stores (the host's, the web server's) registers process points
// in heap 1 and 2 under the engine lock. Every fill position moves under g_bump, a leaf lock
// held for the move alone, so two threads never get the same block. Whatever gives a range
// back (a roll-back, a clearing, keeping heap 1) holds the engine lock across its hooks and
// the move, and only the engine thread allocates without that lock: no block is handed out of
// a range while its owners drop what lies there.
std::mutex g_bump;

// Refusals the tests ask for (MU_refuseNext): the system's answer when it has no memory or no
// mutex left, which a test cannot bring about otherwise.
std::atomic<int> g_refuseBlocks{0}, g_refuseMutexes{0};

bool takeRefusal(std::atomic<int> &count) {
    int n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

// A heap's block from the system (zeroed when asked), or null.
unsigned char *systemBlock(size_t bytes, bool zeroed = false) {
    if (!bytes || takeRefusal(g_refuseBlocks)) return nullptr;
    return static_cast<unsigned char *>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
}

// Modules above the foundation that keep records in a heap register here what forgets
// them; a few slots a heap are plenty (a module registers once, at start).
constexpr int kClearHooksPerHeap = 4;
void (*g_clearHooks[5][kClearHooksPerHeap])() = {};
UtilHeap g_util;

// Owners of records registered from heap 1 (process points and their index, focus links)
// drop those lying in a range the heap gives back, whether by a roll-back or a clearing, so
// that no list keeps a pointer into released memory.
constexpr int kRollbackHooks = 8;
void (*g_rollbackHooks[kRollbackHooks])(const void *, const void *) = {};

void releaseHeap1Range(size_t from, size_t to) {
    const Heap &h = g_heaps[1];
    if (!h.base || from >= to) return;
    for (auto hook : g_rollbackHooks)
        if (hook) hook(h.base + from, h.base + to);
}
std::atomic<unsigned> g_marks{0}; // exhaustion marks: bit 1 << n for heap n

bool validHeap(int n) {
    return n >= 1 && n <= 4;
}

bool roundSize(size_t size, size_t &rounded) {
    if (size > SIZE_MAX - (kAlign - 1)) return false;
    rounded = (size + kAlign - 1) & ~(kAlign - 1);
    return true;
}

unsigned settingKb(int n) {
    switch (n) {
    case 1:
        return QP_Settings.mem_heap1_kb;
    case 2:
        return QP_Settings.mem_heap2_kb;
    case 3:
        return QP_Settings.mem_heap3_kb;
    case 4:
        return QP_Settings.mem_heap4_kb;
    case kUtilHeap:
        return QP_Settings.mem_utils_kb;
    default:
        return 0;
    }
}

unsigned configuredKb(int n) {
    unsigned kb = settingKb(n);
    return kb ? kb : MU_defaultHeapKb(n);
}

unsigned toUnsigned(size_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(v);
}

// The clearing steps shared by create and clear.
void initHeap(int n) {
    ENG_Guard engine;
    Heap &h = g_heaps[n];
    static constexpr const char *kClearText[5] = {nullptr, "Clear Heap 1\n", "Clear Heap 2\n",
                                                  "Clear Heap 3\n", "Clear Heap 4\n"};
    int level = QP_Settings.debug_level;
    bool say = n == 4 || (n <= 2 && level >= 2) || (n == 3 && QP_Settings.codesysGeneration != 3);
    if (say) LOG_printStr(0, kClearText[n], nullptr);

    if (n == 2) {
        g_marks.store(0); // every heap may report its exhaustion again
    } else {
        g_marks.fetch_and(~(1u << n));
    }
    if (n == 1) releaseHeap1Range(0, h.position);
    {
        std::lock_guard<std::mutex> bump(g_bump);
        h.position = 0;
        h.handed = 0;
    }

    if (!h.base) {
        unsigned kb = configuredKb(n);
        // A setting beyond what a heap may take is clamped; a size that cannot be had falls
        // back to the default. The host's process never ends here: without its heap the
        // engine only refuses what would go into it.
        if (kb > kMaxHeapKb) {
            LOG_errorInt(0, "Heap size of %u KB clamped\n", static_cast<int>(std::min(kb, 0x7FFFFFFFu)));
            kb = kMaxHeapKb;
        }
        size_t bytes = static_cast<size_t>(kb) * 1024u;
        unsigned char *block = systemBlock(bytes);
        if (!block && kb != MU_defaultHeapKb(n)) {
            LOG_errorInt(0, "Heap of %u KB not available, the default size is used\n", static_cast<int>(kb));
            kb = MU_defaultHeapKb(n);
            bytes = static_cast<size_t>(kb) * 1024u;
            block = systemBlock(bytes);
        }
        if (block) QP_POISON(block, bytes);
        {
            // Refused, the heap is asked for again only at its next explicit initialisation (an
            // engine reset), never by each allocation: those fail quietly meanwhile.
            std::lock_guard<std::mutex> bump(g_bump);
            h.base = block;
            h.refused = !block;
            if (block) h.capacity = bytes;
        }
        if (!block) {
            if (n <= 2) {
                LOG_error(0, n == 1 ? "Failed to initialize heap 1!\n" : "Failed to initialize heap 2!\n",
                          nullptr);
                return;
            }
            LOG_errorInt(0,
                         n == 3 ? "Failed to initialize heap 3!\n Size: %u KB\n"
                                : "Failed to initialize heap 4!\n Size: %u KB\n",
                         static_cast<int>(kb));
        }
    } else {
        QP_POISON(h.base, h.capacity);
    }

    // The owners of records in this heap forget them (or set up anew in the fresh heap).
    for (auto hook : g_clearHooks[n])
        if (hook) hook();
}

// Creates a heap on its first use, unless the system refused its block; false when it has none.
bool heapReady(int n) {
    Heap &h = g_heaps[n];
    {
        std::lock_guard<std::mutex> bump(g_bump);
        if (h.base) return true;
        if (h.refused) return false;
    }
    ENG_Guard engine;
    if (!h.base && !h.refused) initHeap(n);
    return h.base != nullptr;
}

void *allocHeap(int n, size_t size, bool zero = true) {
    Heap &h = g_heaps[n];
    size_t rounded = 0;
    const bool sized = roundSize(size, rounded);
    unsigned char *p = nullptr;
    for (int tries = 0; tries < 2; ++tries) {
        {
            std::lock_guard<std::mutex> bump(g_bump);
            if (h.base) {
                if (sized && rounded <= h.capacity - h.position) {
                    p = h.base + h.position;
                    h.position += rounded;
                    h.handed += rounded;
                    h.peak = std::max(h.peak, h.handed);
                }
                break;
            }
        }
        if (!heapReady(n)) return nullptr;
    }
    if (!p) {
        if (MU_markOutOfMemory(n)) {
            switch (n) {
            case 1:
                LOG_errorInt(0, "Out of memory in heap 1 (size: %u bytes)\n",
                             static_cast<int>(toUnsigned(rounded)));
                break;
            case 2:
                LOG_error(0, "Out of memory in heap 2\n", nullptr);
                break;
            case 3:
                LOG_error(0, "Out of memory in heap 3\n", nullptr);
                break;
            default:
                LOG_printStr(1, "Out of memory in heap 4\n", nullptr);
                break; // not for the error box
            }
        }
        return nullptr;
    }
    QP_UNPOISON(p, rounded);
    if (zero) std::memset(p, 0, rounded);
    return p;
}

int usageText(int n, char *out) {
    if (!out) return 0;
    int len = std::snprintf(out, 256, "%u/%u", MU_heapUsed(n), MU_heapSize(n));
    return len > 0 ? len : 0;
}

} // namespace

// ---- Heaps 1 to 4 -----------------------------------------------------------

namespace {
// An explicit initialisation or clearing asks the system again for a heap it refused.
void initHeapAgain(int n) {
    g_heaps[n].refused = false;
    initHeap(n);
}
} // namespace

void MU_initHeap1() {
    initHeapAgain(1);
}
void MU_initHeap2() {
    initHeapAgain(2);
}
void MU_initHeap3() {
    initHeapAgain(3);
}
void MU_initHeap4() {
    initHeapAgain(4);
}
void MU_clearHeap1() {
    initHeapAgain(1);
}
void MU_clearHeap2() {
    initHeapAgain(2);
}
void MU_clearHeap3() {
    initHeapAgain(3);
}
void MU_clearHeap4() {
    initHeapAgain(4);
}

void MU_refuseNext(int blocks, int mutexes) {
    g_refuseBlocks.store(blocks > 0 ? blocks : 0);
    g_refuseMutexes.store(mutexes > 0 ? mutexes : 0);
}

int MU_setClearHook(int number, void (*hook)()) {
    if (number < 1 || number > 4 || !hook) return 0;
    for (auto &slot : g_clearHooks[number]) {
        if (slot == hook) return 1;
        if (!slot) {
            slot = hook;
            return 1;
        }
    }
    return 0;
}

void *MU_allocHeap1(size_t size) {
    return allocHeap(1, size);
}
void *MU_allocHeap1Uninit(size_t size) {
    return allocHeap(1, size, false);
}
void *MU_allocHeap2(size_t size) {
    return allocHeap(2, size);
}
void *MU_allocHeap3(size_t size) {
    return allocHeap(3, size);
}
void *MU_allocHeap4(size_t size) {
    return allocHeap(4, size);
}

int MU_setRollbackHook(void (*hook)(const void *from, const void *to)) {
    if (!hook) return 0;
    for (auto &slot : g_rollbackHooks) {
        if (slot == hook) return 1;
        if (!slot) {
            slot = hook;
            return 1;
        }
    }
    return 0;
}

unsigned MU_getHeapPosition() {
    std::lock_guard<std::mutex> bump(g_bump);
    return toUnsigned(g_heaps[1].position / 4);
}

const void *MU_heap1Top() {
    std::lock_guard<std::mutex> bump(g_bump);
    const Heap &h = g_heaps[1];
    return h.base ? h.base + h.position : nullptr;
}

void MU_setHeapPosition(unsigned words) {
    if (QP_Settings.debug_level > 1)
        LOG_printInt(0, "-- MU_setHeapPosition(%u) --\n", static_cast<int>(words));
    Heap &h = g_heaps[1];
    size_t p = 0;
    roundSize(static_cast<size_t>(words) * 4u, p); // saved positions are already multiples of 8
    ENG_Guard engine; // no other thread allocates while the range is dropped and given back
    size_t top;
    {
        std::lock_guard<std::mutex> bump(g_bump);
        top = h.position;
    }
    if (p >= top) return;
    releaseHeap1Range(p, top);
    std::memset(h.base + p, 0, top - p);
    QP_POISON(h.base + p, top - p);
    std::lock_guard<std::mutex> bump(g_bump);
    h.position = p;
}

void MU_keepHeap1() {
    ENG_Guard engine;
    std::lock_guard<std::mutex> bump(g_bump);
    Heap &h = g_heaps[1];
    h.base += h.position;
    h.capacity -= h.position;
    h.kept += h.position;
    h.position = 0;
    h.handed = 0;
}

void MU_releaseHeap1Keep() {
    ENG_Guard engine;
    std::lock_guard<std::mutex> bump(g_bump);
    Heap &h = g_heaps[1];
    h.base -= h.kept;
    h.capacity += h.kept;
    h.kept = 0;
}

// ---- Queries ----------------------------------------------------------------

unsigned MU_heapFree(int n) {
    std::lock_guard<std::mutex> bump(g_bump);
    if (validHeap(n)) return toUnsigned(g_heaps[n].capacity - g_heaps[n].position);
    if (n == kUtilHeap) return toUnsigned(g_util.capacity - g_util.position);
    return 0;
}

unsigned MU_heapUsed(int n) {
    if (validHeap(n)) {
        std::lock_guard<std::mutex> bump(g_bump);
        return toUnsigned(g_heaps[n].position);
    }
    if (n == kUtilHeap) return toUnsigned(g_util.position);
    if (n == 7) return LR_heapUsed();
    return 0;
}

unsigned MU_heapSize(int n) {
    if (validHeap(n)) {
        std::lock_guard<std::mutex> bump(g_bump);
        return toUnsigned(g_heaps[n].capacity);
    }
    if (n == kUtilHeap) return toUnsigned(g_util.capacity);
    if (n == 7) return LR_heapSize();
    return 0;
}

unsigned MU_defaultHeapKb(int n) {
    switch (n) {
    case 1:
    case 2:
    case 4:
    case kUtilHeap:
        return 10240;
    case 3:
        return 40960;
    default:
        return 0;
    }
}

int MU_isOutOfMemory(int n) {
    if (n < 1 || n > 7) return 0;
    return (g_marks.load() & (1u << n)) ? 1 : 0;
}

int MU_markOutOfMemory(int n) {
    if (n < 1 || n > 7) return 0;
    return (g_marks.fetch_or(1u << n) & (1u << n)) ? 0 : 1;
}

int MU_heap1UsageText(char *out) {
    return usageText(1, out);
}
int MU_heap2UsageText(char *out) {
    return usageText(2, out);
}
int MU_heap3UsageText(char *out) {
    return usageText(3, out);
}
int MU_heap4UsageText(char *out) {
    return usageText(4, out);
}

void MU_printHeapSizes() {
    if (QP_Settings.debug_level <= 0) return;
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "Default Heap Sizes:\n RAM-Disk: %u KB\n Heap1   : %u KB\n Heap2   : %u KB\n Heap3   : %u KB\n"
        " Heap4   : %u KB\n LRHeap  : %u KB\n\n",
        RA_defaultKb(), MU_defaultHeapKb(1), MU_defaultHeapKb(2), MU_defaultHeapKb(3), MU_defaultHeapKb(4),
        kLrHeapDefaultKb);
    LOG_printStr(0, buf, nullptr);
    unsigned ramKb = QP_Settings.mem_ramdisk_kb ? QP_Settings.mem_ramdisk_kb : RA_defaultKb();
    unsigned lrKb = QP_Settings.mem_lrheap_kb ? QP_Settings.mem_lrheap_kb : kLrHeapDefaultKb;
    std::snprintf(
        buf, sizeof buf,
        "Current Heap Sizes:\n RAM-Disk: %u KB\n Heap1   : %u KB\n Heap2   : %u KB\n Heap3   : %u KB\n"
        " Heap4   : %u KB\n LRHeap  : %u KB\n\n",
        ramKb, configuredKb(1), configuredKb(2), configuredKb(3), configuredKb(4), lrKb);
    LOG_printStr(0, buf, nullptr);
}

void MU_printHeapUsage() {
    static size_t lastPeak[5];
    static unsigned lastLr, lastRam;
    if (QP_Settings.debug_level > 1 || (OEM_debugFlags() & kTraceHeapPeaks)) {
        unsigned lr = LR_heapUsed();
        unsigned ram = RA_peak();
        size_t peak[5] = {};
        {
            std::lock_guard<std::mutex> bump(g_bump);
            for (int n = 1; n <= 4; n++) peak[n] = g_heaps[n].peak;
        }
        bool changed = lr != lastLr || ram != lastRam;
        for (int n = 1; n <= 4; n++)
            changed = changed || peak[n] != lastPeak[n];
        if (changed) {
            unsigned ramKb = QP_Settings.mem_ramdisk_kb ? QP_Settings.mem_ramdisk_kb : RA_defaultKb();
            unsigned lrKb = QP_Settings.mem_lrheap_kb ? QP_Settings.mem_lrheap_kb : kLrHeapDefaultKb;
            char buf[512];
            LOG_printStr(0, "\nMax memory used for:\n", nullptr);
            std::snprintf(buf, sizeof buf, " RAM-Disk: %.3f KB \t/ %u KB\n", ram / 1024.0, ramKb);
            LOG_printStr(0, buf, nullptr);
            std::snprintf(buf, sizeof buf,
                          " Heap1   : %.3f KB \t/ %u KB\n Heap2   : %.3f KB \t/ %u KB\n"
                          " Heap3   : %.3f KB \t/ %u KB\n Heap4   : %.3f KB \t/ %u KB\n"
                          " LRHeap  : %.3f KB \t/ %u KB\n\n",
                          peak[1] / 1024.0, configuredKb(1), peak[2] / 1024.0, configuredKb(2),
                          peak[3] / 1024.0, configuredKb(3), peak[4] / 1024.0, configuredKb(4), lr / 1024.0, lrKb);
            LOG_printStr(0, buf, nullptr);
            for (int n = 1; n <= 4; n++)
                lastPeak[n] = peak[n];
            lastLr = lr;
            lastRam = ram;
        }
    }
    LOG_cycle(); // the log's 10-second service
}

// ---- Util heap ----------------------------------------------------------------

namespace {
void initUtilHeap() {
    g_marks.fetch_and(~(1u << kUtilHeap));
    g_util.position = 0;
    g_util.lastStart = 0;
    g_util.count = 0;
    g_util.table = nullptr;
    if (!g_util.base) {
        unsigned kb = configuredKb(kUtilHeap);
        size_t bytes = static_cast<size_t>(kb) * 1024u;
        // Zeroed by the system page by page as it is first used: a heap that serves little
        // costs the process little.
        g_util.base = systemBlock(bytes, true);
        g_util.refused = !g_util.base;
        if (!g_util.base) {
            LOG_errorInt(0, "Failed to initialize util heap!\n Size: %u KB\n", static_cast<int>(kb));
            return;
        }
        g_util.capacity = bytes;
        g_util.touched = 0;
    }
    // Blocks are never zero-filled on hand-out: what was handed out before is zeroed here,
    // the rest of the block never left zero.
    QP_UNPOISON(g_util.base, g_util.capacity);
    std::memset(g_util.base, 0, g_util.touched);
    g_util.touched = 0;
    QP_POISON(g_util.base, g_util.capacity);

    size_t tableBytes = kUtilTableEntries * sizeof(UtilEntry);
    if (tableBytes > g_util.capacity) {
        if (MU_markOutOfMemory(kUtilHeap)) LOG_error(0, "Out of memory in util heap\n", nullptr);
        return; // blocks are handed out unrecorded
    }
    g_util.table = reinterpret_cast<UtilEntry *>(g_util.base);
    QP_UNPOISON(g_util.base, tableBytes);
    g_util.position = tableBytes;
}
} // namespace

void MU_initUtilHeap() {
    g_util.refused = false;
    initUtilHeap();
}

void *MU_utilAlloc(size_t size) {
    if (!g_util.base) {
        if (g_util.refused) return nullptr;
        initUtilHeap();
        if (!g_util.base) return nullptr;
    }
    size_t rounded = 0;
    if (!roundSize(size, rounded) || rounded > g_util.capacity - g_util.position) {
        if (MU_markOutOfMemory(kUtilHeap)) LOG_error(0, "Out of memory in util heap\n", nullptr);
        return nullptr;
    }
    unsigned char *p = g_util.base + g_util.position;
    if (g_util.table) {
        UtilEntry *last = g_util.count ? &g_util.table[g_util.count - 1] : nullptr;
        if (g_util.position == g_util.lastStart && last && last->pointer == p) {
            last->size = rounded; // the previous request was for 0 bytes
        } else if (g_util.count >= kUtilTableEntries) {
            // Logged once per clearing: a loader past the limit would flood the log.
            if (MU_markOutOfMemory(kUtilHeap))
                LOG_error(0, "Too many pointers allocated in util heap\n", nullptr);
        } else {
            g_util.table[g_util.count++] = UtilEntry{p, rounded};
        }
    }
    g_util.lastStart = g_util.position;
    g_util.position += rounded;
    g_util.touched = std::max(g_util.touched, g_util.position);
    QP_UNPOISON(p, rounded);
    return p;
}

void *MU_utilCalloc(size_t size) {
    size_t rounded = 0;
    if (!roundSize(size, rounded)) return nullptr;
    void *p = MU_utilAlloc(rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
}

void *MU_utilCallocN(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    return MU_utilCalloc(count * size);
}

void *MU_utilRealloc(void *pointer, size_t size) {
    if (!pointer) return MU_utilAlloc(size);
    if (!g_util.table || g_util.count == 0) return nullptr;
    auto *p = static_cast<unsigned char *>(pointer);
    UtilEntry *begin = g_util.table;
    UtilEntry *end = g_util.table + g_util.count;
    UtilEntry *e = end - 1;
    if (e->pointer != p) {
        e = std::lower_bound(begin, end, p,
                             [](const UtilEntry &a, unsigned char *b) { return a.pointer < b; });
        if (e == end || e->pointer != p) e = nullptr;
    }
    if (e) {
        if (size < e->size) return pointer;
        size_t oldSize = e->size; // the table may grow below
        void *q = MU_utilAlloc(size);
        if (q) std::memcpy(q, p, oldSize);
        return q;
    }
    // A block handed out unrecorded (table full) keeps its bytes: copy what lies
    // between it and the fill position, bounded by the new size.
    void *q = MU_utilAlloc(size);
    if (q && p >= g_util.base && p < g_util.base + g_util.position) {
        // The new block lies at or past the old fill position, so the ranges never overlap.
        size_t avail = static_cast<size_t>(static_cast<unsigned char *>(q) - p);
        std::memcpy(q, p, std::min(avail, size));
    }
    return q;
}

// ---- Mutexes --------------------------------------------------------------------

struct OS_Mutex {
    pthread_mutex_t m;
};

int os_mut_create(OS_Mutex **handle) {
    if (!handle) return 0;
    auto *mx = takeRefusal(g_refuseMutexes) ? nullptr : new (std::nothrow) OS_Mutex;
    bool ok = mx != nullptr;
    if (ok) {
        pthread_mutexattr_t attr;
        ok = pthread_mutexattr_init(&attr) == 0;
        // Recursive as a Windows mutex; robust so a thread that dies holding it is noticed.
        ok = ok && pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0;
        ok = ok && pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0;
        ok = ok && pthread_mutex_init(&mx->m, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    if (!ok) {
        delete mx;
        // Never the end of the host's process: the call that needed the mutex fails.
        LOG_error(0, "Critical Error: Failed to create OS mutex!\n", nullptr);
        return 0;
    }
    *handle = mx;
    return 1;
}

int os_mut_wait(OS_Mutex *handle, unsigned ms) {
    int rc;
    if (!handle) {
        rc = EINVAL;
    } else if (ms == OS_WAIT_INFINITE) {
        rc = pthread_mutex_lock(&handle->m);
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_sec += ms / 1000;
        ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (ts.tv_nsec >= 1000000000L) {
            ts.tv_sec++;
            ts.tv_nsec -= 1000000000L;
        }
        rc = pthread_mutex_timedlock(&handle->m, &ts);
    }
    if (rc == 0) return 0;
    if (rc == ETIMEDOUT) {
        LOG_echo("os_mut_wait() TIMEOUT!\n");
        return 1000;
    }
    if (rc == EOWNERDEAD) {
        // The owner ended while holding it. We now own it: make it usable again and
        // let it go, since the caller takes -1 as "not acquired" and never releases.
        pthread_mutex_consistent(&handle->m);
        pthread_mutex_unlock(&handle->m);
    }
    LOG_echo("os_mut_wait() failed: %d, err: %d\n", -1, rc);
    return -1;
}

int os_mut_release(OS_Mutex *handle) {
    int rc = handle ? pthread_mutex_unlock(&handle->m) : EINVAL;
    if (rc == 0) return 0;
    LOG_echo("os_mut_release() failed: %d\n", rc);
    return -1;
}
