// The engine's end: one record (engine/engine_close.cpp) that every end of the engine thread and
// the engine thread's sending of writes share. No other module keeps state of the close.
//
// One end. QPL_close, QPL_uninit, the desktop program and the exit handler end the engine thread
// here. The first end asked owns it: it raises the close, waits for the thread and joins it. An
// end asked meanwhile on another thread (a second close, an uninit, the exit handler) waits for
// that one and returns once it is done, or B + 2 s after the first close asked, whatever the
// engine thread does; one asked again on the owner's own thread (a signal handler) is refused:
// the thread is joined once, by one. In a host callback (the data server's, on the engine thread
// or on the web server's thread, which the library's end stops too) an end cannot wait for its
// own thread: it is a request, the engine ends once the callback has returned and the host hears
// it (QPL_update 9).
//
// One bound, B = connect + send + receive time-outs (comm/sockets.h), from the first close asked.
// The engine thread's waits end at once, but the host's writes that the engine took go out first:
// the one on its way is not cut, those behind it follow, until one goes unanswered or B comes;
// then the owning end cuts whatever still runs and joins: the thread ends within 2 s, unless a
// host's callback holds it, which the owner waits for. The exit handler sends nothing more: it
// cuts at once and waits 5 s at most. qplib.h states both bounds.
//
// Every write to a controller that the close keeps from getting through, the host's or the
// page's, is logged: "was sent but not answered" (the controller may have applied it) or "was not
// sent". The road that sent it tells which through its thread's round counts (HTTP_Rounds,
// comm/http.h), kept by both HTTP paths and by the CODESYS V3 transport.
// Declared elsewhere too: ENG_ also in engine/engine.h, engine/engine_flags.h, foundation/engine_lock.h.
#pragma once

struct HTTP_Rounds;

// ---- Start and end (the host's threads) ---------------------------------------------------------
// Makes the engine thread running body: 1 started, 0 not (one runs, or an end is under way).
int ENG_startThread(void (*body)());
// Ends the engine thread and joins it: 1 it ended (by this call, or by the end under way that this
// call waited for), 0 none ran, -1 nothing may be freed: called in a host callback (taken as a
// request, see above), called again on the thread whose end is under way (refused), or the end
// under way had not ended the thread B + 2 s after the first close asked (given up).
int ENG_close();
// The exit handler's end: nothing more is sent; the thread is waited for 5 s at most.
void ENG_closeAtExit();
// 1 from a close asked until the engine thread is joined; 0 while the close's run of the host's
// writes sends them, unless nothing more is sent (a write went unanswered, B came, or exit).
int ENG_closeRequested();

// ---- Cancels of the engine's transfer, ordered with the close's stop ------------------------------
void ENG_abortTransfer(); // raises the stop request; aborts the transfer in progress
// QPL_start after QPL_setURL while the engine thread runs: the host's page is asked for, and the
// transfer under way (a page load, a value poll) is cancelled at once rather than waited for.
void ENG_requestHostReload();
// The host's URL jump to another controller was posted: a page load under way is cancelled the same way.
void ENG_cancelLoadForJump();
// Engine thread, serving that request: the cancel raised for it is taken back (not while the
// engine is being stopped), so that the host's page loads.
void ENG_endReloadCancel();
// A change of controller asked on the engine thread itself (the address prompt): the value poll
// still out to the old one is cut, and its cancel taken back once the poll has ended.
void ENG_cutValuePoll();
// Engine thread, closing: after a cancelled fetch the logout gets its own chance, not once the
// close sends nothing more.
void ENG_endCloseCancel();

// ---- Writes to a controller (engine thread) ----------------------------------------------------------
// What a write's requests came to, counted by its road since before: none made (refused before,
// or no controller to ask), answered (its own round, the last: a login round before it is no
// answer), sent without an answer, or tried without going out.
enum class ENG_Reply { None, Answered, Unanswered, Unsent };
ENG_Reply ENG_replyOf(const HTTP_Rounds &before);

// A page's own write to a controller ended (done 0: it failed): one that a close cut is logged;
// true when it was.
bool ENG_pageWriteEnded(const char *name, int done, ENG_Reply reply);

// A run of the host's writes: in the engine's loop (last false) or its last ones as it ends. While
// it runs, a close does not cut the write on its way; when it ends, the close's stop that waited
// for it is raised. The last run lowers the close's stop for its writes, unless the close was cut.
class ENG_HostWrites {
  public:
    explicit ENG_HostWrites(bool last);
    ~ENG_HostWrites();
    ENG_HostWrites(const ENG_HostWrites &) = delete;
    ENG_HostWrites &operator=(const ENG_HostWrites &) = delete;
    // 1 when the next write is taken: the loop takes none once a close was asked (they are the
    // close's), the close's run takes each (it is sent, or logged as not sent).
    bool take() const;
    // 1 when the write taken goes out now (the close's run: not once cut; its waits end by B).
    bool send();
    // The write taken ended with done (0 failed) and reply: while the engine closes, one that did
    // not get through is logged, and one the controller did not answer ends the close's sending.
    // queuedForHost: the host heard it waits (QPL_WRITE_QUEUED), so a failure is told in any case.
    void ended(const char *name, int done, ENG_Reply reply, bool queuedForHost);

  private:
    bool last_, begun_;
};
