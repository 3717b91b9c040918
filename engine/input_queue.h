// Host input queue (stand-ins): not built yet here; the input queue, its touch switch and
// the main loop's words replace these when they land.
#pragma once

#include <atomic>

inline std::atomic<int> &IQ_pressCount() {
    static std::atomic<int> n{0};
    return n;
}
inline int IQ_isTouchDisabled() { return 0; }
inline int IQ_dispatch() { return 0; }
inline int IQ_pressedFingers() { return IQ_pressCount().load(); }
inline void IQ_postDown(int, int, int) { IQ_pressCount().fetch_add(1); }
inline void IQ_postUp(int, int, int) { IQ_pressCount().fetch_sub(1); }
inline void IQ_clear() { IQ_pressCount().store(0); }
inline int VM_isDialogOpen() { return 0; }
inline void VM_clearPendingJump() {}
inline void VM_requestRedraw(int) {}
