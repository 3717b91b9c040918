// What the value stores ask of the engine and of the controller link above them.
//
// The stores lie below the engine and the protocols. Where they must reach up (a start-page
// parameter, the message-box flag, a request to the controller, a poll of the current
// target), they call through this record, which the engine registers at start. With none
// registered every question gets the answer of an engine without a page or a controller.
#pragma once

#include "foundation/lists.h"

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
    int (*lastHttpStatus)();
    void (*clearHttpStatus)();
    int (*vncKey)(const char *key, int shift); // a keypad key sent to the VNC server; 1 sent
    // ---- Lists and projects ---------------------------------------------------------------
    int (*listParamsLoaded)();                    // 1 once the HTML list's parameters are read
    const char *(*resolveListName)(const char *); // the language file's or start page's entry
    char *(*stripLeadingDot)(char *symbol);       // CODESYS symbols: one leading '.' removed
    void (*exportSymbol)(const char *symbol, const char *address, const char *attributes, int flag);
};

void VL_setLinks(const VL_Links *links); // a static record
const VL_Links *VL_links();              // the registered record, or the empty engine's
