// What the value stores ask of the engine and of the controller link above them.
//
// The stores lie below the engine and the protocols. Where they must reach up (a start-page
// parameter, the message-box flag, a request to the controller, a poll of the current
// target), they call through this record, which the engine registers at start. With none
// registered every question gets the answer of an engine without a page or a controller.
#pragma once

#include "foundation/lists.h"

#include <cstdint>

struct FC_Font;

struct VL_Links {
    // ---- The engine --------------------------------------------------------------------------
    const char *(*startPageParam)(const char *name); // a start-page parameter, or null
    int (*isMsgBoxOpen)();                            // 1 while the message box is asked for
    void (*setMsgBoxOpen)(int pending);               // ask the main loop to show it
    void (*requestFullRedraw)();
    void (*wakeLoop)();      // end the main loop's current wait
    int (*loadMode)();       // the request being served (0 none)
    unsigned (*period)();    // the main loop's period in ms
    int (*isStopping)();     // 1 while the engine stops
    int (*isConverting)();   // 1 while pages are converted, not shown
    void (*requestRedraw)(int mode);           // 1, 2 full; 3 partial; others plain
    void (*setKeyPadView)(const char *name);   // open the keypad page ("" the default one)
    void (*closeKeyPadView)();
    // The keypad closed over a text field: the focus goes back to it (endEdit: its edit ends).
    void (*refocusField)(int field, int endEdit);
    // ---- The text field the keypad edits ------------------------------------------------------
    int (*commitInput)(const char *text); // the accepted input: written, the edit released
    void (*postEnterKey)();               // the field's ENTER key to the key queue; releases
    void (*releaseTarget)();              // forget the keypad's target field
    // ---- The controller -------------------------------------------------------------------
    const char *(*targetAddress)();
    int (*request)(const char *target, int action, const char *name, char *buffer, int size);
    int (*sendByMethod)(const char *target, const char *method, char *command, int size); // a raw command
    // 1 done, 0 failed (not sent, or refused), -1 sent and not answered (it may have been applied),
    // -2 cut by the engine's close, which has told it
    int (*writeValue)(const char *target, const char *name, const char *text, int flag);
    int (*sendLocal)(const char *method, const char *command); // the second HTTP path
    int (*fetchUrl)(const char *method, const char *url);      // a full URL's answer; 1 read
    int (*encodingUtf8)();     // received values are UTF-8 (else Windows-1252)
    void (*resetReadLog)();    // log the first value reads after a change again
    void (*clearAsyncState)(); // forget a pending asynchronous reply
    int (*serverInfoReady)(const char *target); // the own CGI server's capabilities (fetched once)
    int (*pollItemList)(const char *target, SLIST_List *list);
    int (*pollCodesys)(const char *target, SLIST_List *list);
    int (*orderValues)(const char *target, const char *order, char *reply, int size, SLIST_List *list);
    int (*readValues)(const char *target, const char *clientId, char *buffer, int size, SLIST_List *list);
    const char *(*clientId)(); // who asks, for the CGI protocol's orders and reads
    int (*lastHttpStatus)();
    void (*clearHttpStatus)();
    int (*vncKey)(const char *key, int shift); // a keypad key sent to the VNC server; 1 sent
    // ---- Lists and projects ---------------------------------------------------------------
    int (*listParamsLoaded)();                    // 1 once the HTML list's parameters are read
    const char *(*resolveListName)(const char *); // the language file's or start page's entry
    char *(*stripLeadingDot)(char *symbol);       // CODESYS symbols: one leading '.' removed
    void (*exportSymbol)(const char *symbol, const char *address, const char *attributes, int flag);
    // ---- The page engine (configuration values, dynamic names, persistent values) -------------
    int (*engineState)();                    // 0-2 cleared, 3 page requested, 4 loaded, 5 drawn, 100 running
    int (*reloadCurrentPage)(int keepView);  // "@CURRENT_PAGE" again; 1 requested
    void (*redrawNow)();                     // one redraw at once
    void (*resetUrlState)();                 // history counter 0, target cleared, base URL empty
    int (*openUrl)(const char *url);
    void (*setViewState)(int32_t state);
    void (*closeDialog)();                   // the open dialog page closes
    const char *(*baseUrl)();                // the current page's base URL
    const char *(*pageName)();               // the current page's name
    void (*setScale)(float factor, int32_t which);   // 0 both, 1 x, 2 y
    void (*setScaleAndReload)(float factor);         // both factors, then the page again keeping the view
    float (*scale)(int32_t which);                   // fy for 2, else fx
    void (*scaleInt)(int32_t *v, int32_t which);     // 5 divides by fx, 6 by fy
    void (*mainRawSize)(int16_t *w, int16_t *h);     // the main page's size as drawn
    int (*pointerPressed)();                         // 1 while the pointer is down
    void (*pointerPos)(int16_t *x, int16_t *y);      // the last hover point
    int16_t (*objectCount)();
    int16_t (*focusId)();
    int (*setFocus)(int id, int force);
    void (*postKeyCode)(int action, int modifiers, int code);
    void (*postKeyName)(int action, int modifiers, const char *name);
    int (*parseColour)(const char *text, uint32_t *colour); // 1 when the text is a colour
    char *(*formatColour)(uint32_t colour, char *buffer, int size);
    const FC_Font *(*parseFont)(const char *text);          // "name,style,size", or null
    char *(*formatFont)(const FC_Font *font, char *buffer, int size);
    const char *(*buildDate)();
    void (*submitLogin)(const char *form);  // "QP_LOGIN.action": the login form with its password
    void (*authAction)(const char *action); // "QP_AUTH.action": 1, 2 apply the form, 9 cancel it
    void (*forgetServerAuth)();  // a station is chosen: the server's login is asked anew
    int (*parseSetCookie)(const char *head, const char *host, const char *path); // a cookie of that host
    // The PLC value page of the current page into the points; > 0 read.
    int (*readPlcPage)(const char *target, char *buffer, int size, SLIST_List *list);
    // Every network wait of the calling thread ends by this tick (0: no such bound): a refresh
    // that has not completed by it has failed, whatever the socket time-outs are.
    void (*limitWaits)(uint32_t tick);
    int (*waitsLimited)(); // 1 while the calling thread's waits have such a bound
    // A value batch the controller pushed over the UDP value transport (own CGI targets whose
    // server offers it), into buffer (not terminated): the bytes, 0 when none waits. Never waits.
    int (*receiveUdp)(char *buffer, int size);
    // Stores the "name=value" lines of text into the points from the list position on; the count.
    int (*parseReply)(const char *text, int length, SLIST_Node **position);
    int (*onEngineThread)(); // 1 on the engine thread, or while none runs
    // A write to the controller is about to go out: the value poll under way ends first.
    void (*beforeWrite)();
};

void VL_setLinks(const VL_Links *links); // a static record
const VL_Links *VL_links();              // the registered record, or the empty engine's
