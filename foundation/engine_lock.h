// The engine lock: one recursive mutex between the host's thread and the engine thread.
//
// The stores of values (containers, system variables, process points, the symbol table)
// and the heaps they allocate from are used by the engine thread and, through the host
// interface, by the host's thread. Every call that reaches them takes this lock around
// the access itself. It is never held across network I/O, a sleep or a call into the
// host (a host's data-server callback may block, and the other thread must not freeze
// behind it). Recursive, as a Windows mutex is, so a locked call may call another.
// Declared elsewhere too: ENG_ also in engine/engine.h, engine/engine_flags.h.
#pragma once

// Holds the lock for a scope: waits without time-out; the same thread may lock again.
class ENG_Guard {
  public:
    ENG_Guard();
    ~ENG_Guard();
    ENG_Guard(const ENG_Guard &) = delete;
    ENG_Guard &operator=(const ENG_Guard &) = delete;
};
