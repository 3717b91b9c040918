// CODESYS WebVisu V3 client.
#pragma once

void CDS3_resendViewport(); // send the viewport event again so the controller repaints
int CDS3_isActive();        // 1 while a CODESYS V3 visualisation is the page shown
int CDS3_isEditOpen();      // 1 while the visualisation's own edit box is open
// The text of the edit box a text field opened over the visualisation: sent with the next
// request; final 1 when the entry is done.
void CDS3_sendEditText(const char *text, int final);
// Pointer event for the controller: kind 0 down, 1 move, 2 up; view coordinates.
void CDS3_queueMouseEvent(int kind, int x, int y);
// Connects and registers the client for the start page's URL: 0 or above connected, -7 the
// controller asks for a login, -1 registration refused, else failed ("cds3_error" says why).
int CDS3_connect(int preload, const char *url);
void CDS3_firstView(const char *name); // viewport and start events of the first view
void CDS3_onDialogClose(int kind);     // a dialog view of that kind closed over the visualisation

struct SP_Reader;
// Reads the "<param name=" pairs of a CODESYS V3 applet into the HTML list: "STARTVISU" (any
// case) becomes "MainTEQName", "UPDATERATE" "Period", other names their upper-case form.
// Returns 1 when "STARTVISU" was found.
int CDS3_readParamConfig(SP_Reader *r);
int CDS3_readJsonConfig(const char *pageName); // the visualisation's ".cfg.json" settings
