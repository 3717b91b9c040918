// The page engine's run, its main loop, the redraw and the request words that
// end the loop's wait. Everything here runs on the engine thread except the
// request setters, which any thread may call (single atomic words).
// Declared elsewhere too: VM_ also in engine/dialog_views.h, engine/page_loading.h,
// engine/painter_factory.h, engine/teq_reader.h, engine/view_addresses.h, engine/view_manager.h.
#pragma once

#include <cstdint>

// ---- Run and loop ----------------------------------------------------------------------------
int VM_run(const char *url);  // one run of the page engine (url null: the caller opened the start); 0
void VM_mainLoop();           // returns when the loop flag is cleared or a restart is requested
int VM_isLooping();           // loop flag set and no close requested
void VM_setLooping();         // the engine thread's outer loop starts
void VM_stop();               // clears the loop flag: the main loop and the engine thread end
void VM_setRunning(int flag); // the library's running flag (QPL_start/QPL_stop)

// ---- Requests (any thread) -------------------------------------------------------------------
void VM_requestRedraw(int mode);   // 1, 2 full; 3 partial; others plain
void VM_requestRedrawFrom(int id); // full redraw from object id on
void VM_wakeLoop();                // ends the current wait
void VM_clearPendingJump();        // forget a URL jump that waits for the host's confirmation
void VM_requestRestart(int force); // restart flag when forced, "prompt_url" on or "config_page" set
void VM_clearRestart();            // a fall-back start page goes on: the failed one's restart is dropped
int VM_canRestartToConfig();
int VM_wakeRequested();   // 1 when the wait must end
int VM_redrawPending();   // 1 while a redraw, a page or a dialog was asked for and has not run
int VM_waitEventOn(int fd, int ms); // the same, or 2 as soon as fd (>= 0) can be read

// ---- Waits on the engine thread that never freeze it -------------------------------------------
// Every wait of the engine thread that is not a network wait goes through VM_pause: a message
// shown for a while, a pause before a retry, a protocol's wait for the controller to get ready.
// It sleeps until the time passed or something woke the engine, and on each wake-up
//   - returns VM_PAUSE_STOPPED at once when the engine is told to stop (QPL_close, the loop's end);
//   - pumps the host's input and serves redraw requests (not with VM_PAUSE_INPUT, see below);
//   - returns early for what endOn asks for:
//       VM_PAUSE_REQUEST  a page, dialog or restart request, or the host's navigation (QPL_start
//                         after QPL_setURL, QPL_urlJump, QPL_confirmUrlJump, QPL_viewJump, back);
//       VM_PAUSE_INPUT    input queued, which the wait leaves in the queue (a caller that takes
//                         input itself, as the CODESYS V3 session does); nothing is pumped;
//       VM_PAUSE_TAKEN    input the pump handled (a press or a key): the operator answered;
//   and with VM_PAUSE_QUIET nothing is pumped or redrawn: a wait amid an exchange with the
//   controller, whose shared buffers a page's action must not reach meanwhile; only a stop (or
//   what endOn asks for) ends it early.
// While a timed pointer rule runs (a press held, a tap, a drag) it looks again every 20 ms.
// Host calls that wait for the engine are not run here (the caller may be amid a page change):
// the caller returns to the main loop, which serves them. Returns 0 when the time passed, else
// the reason. Engine thread only.
constexpr unsigned VM_PAUSE_REQUEST = 0x1, VM_PAUSE_INPUT = 0x2, VM_PAUSE_TAKEN = 0x4, VM_PAUSE_QUIET = 0x8;
constexpr int VM_PAUSE_STOPPED = 0x100;
int VM_pause(int ms, unsigned endOn);

// ---- Cycle steps ---------------------------------------------------------------------------------
void VM_redraw();      // repaint messages in id order, then the frame is published
void VM_redrawNow();   // VM_redraw, one at a time
// A write to the controller is about to go out: see values/links.h (beforeWrite).
void VM_beforeControllerWrite();
// What an input asked to be drawn is drawn now, before the input's writes wait for the
// controller's answer (a list closed on its choice), as the loop draws between two inputs; not
// while a redraw walks the page, nor while a page or a dialog is under way. Engine thread.
void VM_drawInputEcho();
// An input taken while a redraw walks the page (between two objects) whose work must follow its
// echo: call(id, argument) runs once the walk has ended, and no more input is taken until then;
// 1 when held, 0 when no walk runs (the caller does the work now).
int VM_holdCall(void (*call)(int16_t id, int32_t argument), int16_t id, int32_t argument);
// Requests that would free the objects a redraw walks wait for the walk's end: 1 when one
// runs and the request was kept (the caller returns), 0 to go on at once.
constexpr int VM_HELD_JUMP = 1, VM_HELD_CLOSE_ANY = 2, VM_HELD_CLOSE = 3, VM_HELD_CANCEL = 4,
              VM_HELD_CLOSE_KEYPAD = 5, VM_HELD_CALL = 6;
int VM_holdDuringRedraw(int kind, const char *name);
void VM_markDialogOpened(); // a dialog view opened: its first redraw draws it over the page as it is
int VM_checkNewPage(); // serves host requests, dialogs and a page request; 1 a page load ran
int VM_optimizeFirstRedraw();
int VM_dialogBlocksValues();
void VM_checkProjectUpdate();
void VM_clearProjectChanged(); // a page load starts: a noticed project change is served
void VM_followPagePpo();
void VM_afterFirstValues();
void VM_setFirstValuesPending(); // a page was read: its initial focus waits for its first values
int VM_awaitsFirstValues();      // 1 from a page's reading until its first values arrived
void VM_setForceRefresh();       // a page file was read: the next refresh sends the order list
void VM_redundancyStep();
void VM_resetPageState();
void VM_clearAll();
void VM_onDestroy();
void VM_clearView();

// ---- Message screen ----------------------------------------------------------------------------
// Whole view, white; 1 drawn. Its texts are drawn as LOG_redactUrl shows them (a password of an
// address they name never reaches the screen).
int VM_drawMessageScreen(const char *text1, const char *text2);
// The same for texts already shown as the one rule has them (a kept reason with its hint).
int VM_drawShownMessageScreen(const char *text1, const char *text2);
// "Trying to connect..." as a whole frame, offered to every host: another controller is opened.
int VM_drawConnectingScreen();
void VM_showMessageLoop(int count, int (*draw)(const char *, const char *), const char *text1,
                        const char *text2);

// ---- Engine state and period --------------------------------------------------------------------
// 0 torn down, 1 prepared, 2 cleared, 3 page requested, 4 page loaded, 5 page drawn, 100 values valid.
int32_t VM_getState();
void VM_setState(int32_t state);
unsigned VM_getPeriod();                // poll-period substitute when set, else the page period
void VM_setPagePeriod(unsigned ms);     // the start page's "Period" (1000 until a start page sets one)
void VM_setPageJustOpened(int on);      // a page load sets it; the first redraw clears it
