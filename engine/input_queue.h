// Host input queue: pointer events and edit-field messages posted on the
// host's thread, taken one at a time by the engine thread. A ring of 32
// records of at most 40 bytes under one mutex; a full queue drops the event.
#pragma once

#include <cstdint>

constexpr int IQ_CAPACITY = 32;
constexpr int IQ_SLOT_SIZE = 40;
constexpr int IQ_FINGERS = 10;
constexpr int16_t IQ_POINTER_FLAGS = -1; // 0xFFFF: a pointer event (bit 15 set)

// One queued record: a pointer event (flags bit 15 set) or an object message
// (the first word is the object id, bit 15 clear).
struct IQ_Event {
    int16_t flags;  // pointer: 0xFFFF; object message: object id
    int16_t code;   // OB_MSG_POINTER_*, OB_MSG_RIGHT_*, OB_MSG_MIDDLE_*; or the message (OB_MSG_CHAR...)
    int32_t x;      // object message: argument
    int32_t y;      // object message: not used
    int32_t finger; // 0 to 9 (others are queued but not tracked); object message: extra value
    uint32_t tick;  // when a tracked finger's event was posted
    uint8_t more[IQ_SLOT_SIZE - 20]; // room for a longer object message
};
static_assert(sizeof(IQ_Event) == IQ_SLOT_SIZE);

// The newest event of one finger (any thread may read it; fields are single words).
struct IQ_FingerState {
    int16_t flags, code;
    int32_t x, y;
    uint32_t tick;
};

// ---- The queue -------------------------------------------------------------------------------
int IQ_put(const void *record, int size); // 1 queued; 0 when 32 are queued or size exceeds 40
int IQ_get(void *out, int size);          // 1 when an event was taken into out
int IQ_count();                           // events queued
int IQ_clicksWaiting(int *x, int *y);     // presses and releases queued; x, y: the first's position
// Any input of the host (queued events, keys, moves, the hover point): counted, and the engine's
// wait ends at once so that it is handled without delay.
void IQ_noteInput();
uint32_t IQ_inputCount(); // changes with every input noted

// ---- Posting (host's thread) ----------------------------------------------------------------------
void IQ_post(int flags, int code, int x, int y, int finger);
void IQ_postDown(int x, int y, int finger);
void IQ_postUp(int x, int y, int finger);
void IQ_postRight(int down, int x, int y);
void IQ_postMiddle(int down, int x, int y);
void IQ_postWheel(int steps, int x, int y);
void IQ_trackMove(int x, int y, int finger);                      // finger 0 only
int IQ_postMessage(int id, int message, int argument, int extra); // an edit field's message; 1 queued

// ---- Touch switch ("QP_DisableTouch") ----------------------------------------------------------------
int IQ_isTouchDisabled(); // set by the host through "QP_DisableTouch" (SV_setTouchDisabled)

// ---- Engine thread ---------------------------------------------------------------------------------------
int IQ_dispatch();                    // handles one queued event; 1 when a pointer event was handled
uint32_t IQ_lastPointerTick();        // newest tick of the ten finger entries (0 when none)
IQ_FingerState IQ_finger(int finger); // the newest event of finger 0..9 (zeros otherwise)
int IQ_pressedFingers();              // downs minus ups posted

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
void IQ_clear();                          // drops every queued event and the finger table
