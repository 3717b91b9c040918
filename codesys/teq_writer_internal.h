// Shared state of the TEQ writer's sources (not part of its interface).
#pragma once
#include "codesys/teq_writer.h"

#include <cstdio>
#include <string>
#include <vector>

// Bytes of one element or one section, with the number of records started in it.
struct TEQW_Buffer {
    std::vector<uint8_t> bytes;
    int32_t records = 0;  // actions or repaints begun in this buffer
    bool refused = false; // a value could not be encoded: the element is dropped
    void clear() {
        bytes.clear();
        records = 0;
        refused = false;
    }
};

struct TEQW_State {
    FILE *file = nullptr; // the open local page file
    int raHandle = -1;    // the open RAM-disk page file, -1 when none
    bool writeFailed = false;
    TEQ_HeaderRecord header{}; // current drawing state
    int32_t groupNesting = 0;
    int32_t pageMode = 0; // 2: CODESYS V2 page
    TEQ_NameRule nameRule = nullptr;
    TEQW_Buffer *sink = nullptr; // where the encoders write; null: loose bytes
    TEQW_Buffer element;         // the element being built
    TEQW_Buffer eventActions;    // actions of an open event object
    TEQW_Buffer loose;           // bytes written outside any element
    bool elementOpen = false;
    bool eventOpen = false;
    int32_t eventAnnounced = 0;     // action count the caller gave emitEventP
    TEQ_HeaderRecord savedHeader{}; // state before the element, restored when it is dropped
    int32_t savedNesting = 0;
    int32_t depth = 0; // nesting of public calls (loose bytes flush at 0)
};

TEQW_State &TEQW_state();
TEQW_Buffer *TEQW_sink();
TEQW_Buffer *TEQW_setSink(TEQW_Buffer *buffer);     // returns the previous sink
void TEQW_refuse(const char *fmt, long long value); // marks the sink refused and logs
int TEQW_beginElement();                            // 0 when no output is open
int TEQW_endElement();                              // 1 committed, 0 dropped
void TEQW_discardElement();                         // drops the element without a log line
int TEQW_putSection(const TEQW_Buffer &section);    // record count, then the section's bytes
// The start of an action with no operands beyond its destination and source; the caller
// writes its condition.
void TEQW_putPlainActionStart(int type, int destinationKind, const char *destination, int sourceKind,
                              const char *source, int event);
std::string TEQW_format(const char *fmt, ...) __attribute__((format(printf, 1, 2))); // at most 511 bytes
void TEQW_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void TEQW_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int TEQW_trace(); // 1 when writer calls are traced

// Held by every public call that writes: bytes written outside an element reach the
// output when the outermost call returns.
struct TEQW_Call {
    TEQW_Call() { ++TEQW_state().depth; }
    ~TEQW_Call();
    TEQW_Call(const TEQW_Call &) = delete;
    TEQW_Call &operator=(const TEQW_Call &) = delete;
};
