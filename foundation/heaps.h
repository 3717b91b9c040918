// Memory heaps and operating-system mutexes.
//
// The engine keeps its page, value and conversion data in a few fixed heaps,
// each one block taken once and handed out by bumping a fill position; whole
// generations are dropped by clearing a heap or rolling heap 1 back. Nothing is
// freed one by one. Heap numbers: 1 page, 2 runtime, 3 conversion, 4 trend,
// 6 util (with realloc), 7 language resources (reported only); 5 is no heap.
//
// Blocks are 8-byte aligned and sizes round up to 8 (records hold pointers and
// doubles); positions and sizes are still reported in 4-byte words or bytes.
// Heaps 3 and 4 are the engine thread's alone. Heaps 1 and 2 are shared: heap 1 holds the page
// and the process points it polls, heap 2 the value stores (containers, symbol tables), and a
// thread that reaches the stores (the host's through QPL_read and QPL_write, the web server's)
// registers names there. The rule both keep: a block is handed out under the heaps' own lock,
// held only to move the fill position; the engine thread may allocate without the engine lock,
// every other thread only while it holds it (ENG_Guard; the store modules take it around every
// access); a roll-back, clearing or keeping of heap 1, and a clearing of any heap, happen on the
// engine thread under the engine lock, across the hooks that forget what the range held.
#pragma once

#include <cstddef>

// ---- Heaps 1 to 4 -----------------------------------------------------------
void MU_initHeap1(); // create the heap, or clear it
void MU_initHeap2(); // ... also resets every exhaustion mark
void MU_initHeap3();
void MU_initHeap4();
void MU_clearHeap1(); // = MU_initHeap1
void MU_clearHeap2(); // = MU_initHeap2
void MU_clearHeap3(); // = MU_initHeap3
void MU_clearHeap4(); // = MU_initHeap4
// Creating or clearing heap number (1..4) then calls hook, so that a module above keeping
// records there forgets them (focus links in 1, UDP discovery in 2, trends in 3 and 4).
// Registered once at start; 1 when registered (or already), 0 when no slot is left.
int MU_setClearHook(int number, void (*hook)());

void *MU_allocHeap1(size_t size); // zero-filled block, or null when the heap is full
void *MU_allocHeap1Uninit(size_t size); // the same, not zero-filled: for blocks the caller writes whole
void *MU_allocHeap2(size_t size);
void *MU_allocHeap3(size_t size);
void *MU_allocHeap4(size_t size);

unsigned MU_getHeapPosition();           // heap 1's fill position in 4-byte words
const void *MU_heap1Top();               // where heap 1's next block begins (null before it exists)
void MU_setHeapPosition(unsigned words); // roll heap 1 back to a saved position
// Rolling heap 1 back or clearing it calls hook(from, to) with the range given back before
// anything in it is released. This is the one road by which whatever refers to heap 1 (process
// points and their index, focus links, object slots, gesture entries, font descriptors) drops
// what a failed or closed object, page or dialog registered. Registered once at start; 1 when
// registered (or already), 0 when no slot is left.
int MU_setRollbackHook(void (*hook)(const void *from, const void *to));
void MU_keepHeap1();                     // what heap 1 holds survives its clearing
void MU_releaseHeap1Keep();              // the kept prefix becomes ordinary contents again

// ---- Queries (heaps 1-4, 6; 7 language resources; others 0) -------------------
unsigned MU_heapFree(int number); // bytes free
unsigned MU_heapUsed(int number); // bytes used
unsigned MU_heapSize(int number); // bytes in the heap
unsigned MU_defaultHeapKb(int number);
int MU_isOutOfMemory(int number);   // 1 when the heap logged exhaustion since its clearing
int MU_markOutOfMemory(int number); // sets heap number's mark (1..7); 1 when it was not set yet

// "used/size" in bytes into a buffer of at least 256 bytes; returns the length.
int MU_heap1UsageText(char *out);
int MU_heap2UsageText(char *out);
int MU_heap3UsageText(char *out);
int MU_heap4UsageText(char *out);

void MU_printHeapSizes(); // log the default and configured sizes (at initialisation)
void MU_printHeapUsage(); // engine cycle: log changed peaks, then the log's 10-second service

// A heap whose block the system refused is asked for again only by its next init or clear
// (MU_initHeapN, MU_clearHeapN, MU_initUtilHeap); allocations meanwhile answer null quietly.

// ---- Util heap (malloc/realloc interface; no free) ----------------------------
void MU_initUtilHeap();
void *MU_utilAlloc(size_t size);
void *MU_utilCalloc(size_t size);
void *MU_utilCallocN(size_t count, size_t size);
void *MU_utilRealloc(void *pointer, size_t size);

// ---- Operating-system mutexes (recursive, as a Windows mutex is) --------------
struct OS_Mutex;
constexpr unsigned OS_WAIT_INFINITE = 0xFFFFFFFFu;

int os_mut_create(OS_Mutex **handle);           // 1 created, 0 none to be had (logged; *handle unchanged)
int os_mut_wait(OS_Mutex *handle, unsigned ms); // 0 acquired, 1000 time-out, -1 failure or abandoned
int os_mut_release(OS_Mutex *handle);           // 0 released, -1 failure

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// Fault injection for tests: the next `blocks` heap blocks and `mutexes` mutexes are refused.
void MU_refuseNext(int blocks, int mutexes);
