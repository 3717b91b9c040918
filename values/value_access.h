// Process-value access by value-access mode.
//
// Which side holds the values: 0 the host's data server only; 1 the controller (the
// process-point list and the protocols); 2 reads from the host, writes to the host first
// and to the controller when the host refuses. Conversion for display always uses the
// symbol of the address, so host and controller values are formatted alike.
// Declared elsewhere too: CGI_ also in comm/protocols.h; PPO_ also in comm/protocols.h,
// engine/teq_reader.h, values/process_points.h.
#pragma once

#include <cstddef>

enum ValueAccessMode : int {
    VAM_HOST = 0,
    VAM_CONTROLLER = 1,
    VAM_HOST_THEN_CONTROLLER = 2,
};

int PPO_accessMode();
void PPO_setAccessMode(int mode); // 0, 1 or 2 (others ignored); setting remote_mode 2 forces 2

// A redraw asks each host value once: between the two calls the calling thread keeps what the
// host answered and answers again from it; a write forgets what was kept.
void PPO_beginValueCycle();
void PPO_endValueCycle();
// Within a redraw, the host's answer to name as PPO_getValue and PPO_readValue would give it (the
// host's result, the text and its length), asked once per cycle; null where they would convert
// it (values from a controller, symbols) or outside a cycle.
const char *PPO_cycleText(const char *name, int *result, size_t *length);
// While on (within a cycle), each host answer the reads are given is kept once per name, as the
// host gave it; 1 starts anew. PPO_keptAnswersUnchanged then asks the host for each again:
// 1 each answers as kept, 0 one does not, -1 the reads saw more than the answers (a controller's
// values, symbols that convert them, a read past the cycle's store, a write meanwhile).
void PPO_keepAnswers(int on);
int PPO_keptAnswersUnchanged();
int PPO_keepingWhole(); // 1 while on and every host value read so far is kept as it was read
int PPO_readValue(const char *name, char *out, int size);         // 1 read (host: its result), 0 not
// PPO_readValue as a host reads: a controller's value only once the controller answered it (0,
// out empty, before: the first read of a name, the first cycles of a page, a name it never
// answers); values from the host's data server as PPO_readValue gives them.
int PPO_readAnswered(const char *name, char *out, int size);
const char *PPO_getValue(const char *name);                       // the text, or null
int PPO_writeValue(const char *name, const char *text, int flag); // 1 written, 0 refused or failed
int PPO_requestReorder();                        // 1; wakes the main loop when "QP_UpdateAfterPpoWrite" is on
int PPO_dialogHook(const char *name, char *out); // symbol mapped to its address, then read; out 256

int CGI_sendWithMethod(const char *method, const char *command);
int CGI_send(const char *method, const char *command);
