// CODESYS WebVisu V3 client: a CODESYS V3 (or TwinCAT 3 PLC HMI) controller draws its
// visualisation as paint commands sent over binary HTTP POSTs. The client connects and registers
// when the start page loads, announces its view, and every redraw asks the server for paint
// commands that are drawn straight into the view; pointer input and edit-box texts go with the
// following requests. Engine thread only.
//
// Sources: cds3_transport.cpp (one POST and its reply), cds3_protocol.cpp (service header, tags,
// services, reply parser, login scrambling), cds3_paint.cpp (the paint-command interpreter:
// shapes, states, clipping), cds3_texts.cpp (texts, measuring, pictures, edit box, native
// controls), cds3_session.cpp (connect, first view, poll, pointer queue, configuration files).
#pragma once

#include <cstdint>

struct BB_Buffer;
struct SP_Reader;

// ---- The engine's calls ------------------------------------------------------------------------------
// Connects and registers for the start page's URL: 1 registered; -1 registration not confirmed
// after four rounds; -2 no client id; -4 no server information; -6 no session; -7 the server
// wants a user name and password that it did not accept. Failures also fill "cds3_error".
int CDS3_connect(int preload, const char *url);
int CDS3_firstView(const char *name); // page size, edit box, viewport/start/name events; 0, -1
int CDS3_poll();                      // one per redraw: 1 when a request got a valid reply
int CDS3_takeDrawn();                 // 1 when paint commands changed the view since last asked
int CDS3_isActive();                  // 1 while a registered session shows its visualisation
int CDS3_isEditOpen();                // 1 while the visualisation's edit box is open
// Pointer event for the server, view coordinates: kind 0 down, 1 up, 2 move. Kept in order; a
// press is ignored while a dialog view or the edit box is open, a move while a dialog is open.
void CDS3_queueMouseEvent(int kind, int x, int y);
void CDS3_sendEditText(const char *text, int commit); // event 512; commit 0 closes the edit box
void CDS3_commitEditBox();                            // "cds3_editbox" sent as committed
void CDS3_onDialogClose(int result);                  // 102 commits an open edit box; viewport again
void CDS3_resendViewport();                           // the server repaints the whole view
void CDS3_disconnect();                               // leaving the visualisation
// The authentication page's answer to a login the server refused (-7): user and password (32
// characters each) for the next connect. 1 when the V3 login asked for them.
int CDS3_takeCredentials(const char *user, const char *password);
// Credentials typed for one controller's refused login are never offered to another: a start page
// of another origin forgets them.
void CDS3_forgetTypedLogin();

// ---- Configuration of the start page ---------------------------------------------------------------
// Reads the "<param name=" pairs of a CODESYS V3 applet into the HTML list: "STARTVISU" (any
// case) becomes "MainTEQName", "UPDATERATE" "Period", other names their upper-case form.
// Returns 1 when "STARTVISU" was found.
int CDS3_readParamConfig(SP_Reader *r);
// The same for the visualisation's "<page>.cfg.json" (else "webvisu_js.cfg.json").
int CDS3_readJsonConfig(const char *pageName);

// ---- Parsers (also the fuzz targets') ----------------------------------------------------------------
// One base-128 number (at most 5 bytes); the bytes it took.
int CDS3_readVarint(BB_Buffer *reply, uint32_t *value);
// Reads the 20-byte service header; its content size, or -1 when it is no V3 header (0xCD55, 16).
int32_t CDS3_skipServiceHeader(BB_Buffer *reply);
// Parses the reply of length bytes in the communication buffer (CDS3_replyBytes): 1 when it
// carried something the caller waits for.
int CDS3_parseReply(int length);
uint8_t *CDS3_replyBytes(); // where a reply is received (CDS3_REPLY_MAX bytes and a terminator)
constexpr int CDS3_REPLY_MAX = 2799999;
// Runs one batch of paint records (total bytes from the reader's position, its byte order).
void CDS3_executePaintCommands(BB_Buffer *reader, uint32_t total);
// The login password scrambled with the challenge: the bytes up to the first zero (at most 36,
// terminated in out); their count.
int CDS3_scramblePassword(char *out, const char *password, uint32_t challenge);
