// Remote-access agent: keeps a tunnel from the panel to a remote-access portal, so that a browser
// at the portal reaches the panel's web server (or the controller of its start page) and the
// targets of a relays file. It runs on a thread of its own.
//
// Its settings are the file "OvtAgent.ini.txt" in the working folder (owner-only; the password,
// subscription and private keys are never logged or handed back), a few of them reachable as
// "OVT." values of kind 99. The portal is named by "tunnelhost": "host[:port]" is plain HTTP
// (credentials then cross the network in clear), "https://host[:port]" is TLS with the
// certificate verified. Two tunnel forms: the direct tunnel (one connection with a line protocol,
// "fast" 1) and the managed tunnel (polls, a ticket per request, the answer posted back).
//
// Life cycle for hosts (the library's exports, the engine's start-up, the desktop program's
// agent menu): OvtAgent_start, OvtAgent_stop, OvtAgent_isRunning. Stopping wakes every wait of
// the agent and joins its thread within a bound.
#pragma once

#include "services/agent_transport.h"

#include <cstdint>
#include <cstdio>
#include <string>

// ---- Life cycle (host's thread) ------------------------------------------------------------------------
// Starts the agent thread with the local target (the engine's start page; null or a page that is
// no http(s) address: the panel's own web server). 0 while an agent thread is still alive
// (running, retrying or stopping).
int OvtAgent_start(const char *localTarget);
// Clears the running flag, wakes the agent (its sockets shut down, its sleeps ended) and joins
// its thread, waiting at most 500 ms; 1 when no agent thread is left. On the agent's own thread
// (an exit there) it wakes the agent and answers 0.
int OvtAgent_stop();
int OvtAgent_isRunning();     // 1 while the tunnel of the selected form is connected
int OvtAgent_isAlive();       // 1 while an agent thread lives: running, retrying or still stopping
// The agent thread's body: 0 after the connect loop ended, -21 no tunnel id or no portal host,
// -22 a tunnel id with a character outside the allowed set.
int OvtAgent_main(const char *localTarget);

// ---- Settings (OvtAgent.ini.txt) ----------------------------------------------------------------------
constexpr const char *OVT_SETTINGS_FILE = "OvtAgent.ini.txt";
constexpr const char *OVT_RESP_FILE = "OVT_RESP_FILE"; // RAM-disk file of a staged answer

// A copy of the settings taken for one connection attempt (changes count from the next one).
struct OvtAgent_Settings {
    int32_t file_version = 0;
    int32_t debug = 0;
    char logFile[260] = "";
    char tunnelhost[128] = "";
    char tunnelId[40] = "";
    int32_t tunnelType = 0;
    int32_t managed = 0;
    int32_t fast = 0;
    uint32_t tunnelSoTimeout = 600000;
    uint32_t period = 0;
    uint16_t forwardPort = 0;
    char relaysFile[260] = "";
    char aboKey[80] = "";
    char user[40] = "";
    char pass[40] = "";
    char privateKey[80] = "";
    uint32_t retryTimeMs = 10000; // read from the file, never written
    // A relayed request's target must answer its head within this, and its body at least 1 MiB
    // within each further such time; read from the file, never written.
    uint32_t targetTimeoutMs = 30000;
    char localTarget[260] = "";
};

void OvtAgent_setDefaults();
int OvtAgent_loadSettings();                         // 1 when the file was read
// One "key=value" line of the file; a number the key cannot hold (a sign for an unsigned key, a
// value out of its range, no digits, text behind the digits) is refused and logged, and the key
// keeps its value.
void OvtAgent_parseSettings(const char *key, const char *value);
int OvtAgent_saveSettings();                         // "file_version" 3, owner-only; 1 saved
// The 16 key lines "%s=%s\n"; redact: secrets as "***" (the log's banner).
int OvtAgent_settingsLines(std::string &out, bool redact);
OvtAgent_Settings OvtAgent_settings(); // a copy (defaults and the file applied first when not yet)
void OvtAgent_setLocalTarget(const char *url);
int OvtAgent_readSetting(const char *name, char *out, int size); // "OVT.<name>" of kind 99; 1 known
// The same for writes, and "SAVE"; 0 also for a number the key cannot hold (refused).
int OvtAgent_writeSetting(const char *name, const char *value);
int OvtAgent_checkTunnelId(const char *id);          // 1 when made of [-._0-9A-Za-z] and not empty
void OvtAgent_setEnabled(int on); // the running flag ("OVT.enabled"): the connect loop goes on while set
int OvtAgent_enabled();

// ---- Portal login and credentials ---------------------------------------------------------------------
// Asks the portal for a new tunnel id: 0 stored in id, -1 unreachable or no answer line, -2 no
// status line, -3 status not 200, or the number of an "error=" answer.
int OvtAgent_portalLogin(const char *portal, char *id, int size);
// "Authorization: Basic <user:pass>\r\n", empty without a user.
void OvtAgent_basicAuthHeader(const OvtAgent_Settings &s, char *out, int size);
// Base64 of "UNPW:" user ":" password (managed mode 2); empty when they are too long.
void OvtAgent_managedCredentials(const OvtAgent_Settings &s, char *out, int size);
// A query value percent-encoded (only unreserved characters stay).
void OvtAgent_queryValue(std::string &out, const char *value);

// ---- Tunnels ---------------------------------------------------------------------------------------------
constexpr int OVT_REQUEST_SIZE = 4096;  // one relayed request head
constexpr int OVT_LINE_SIZE = 16384;
constexpr int OVT_WRITER_SIZE = 2048;
constexpr int OVT_READER_SIZE = 2047;

// One relayed request as read from the tunnel: the head (each line with "\r\n", a blank line),
// and what the body needs.
struct OvtAgent_Request {
    char head[OVT_REQUEST_SIZE];
    int headLength = 0;
    int tooLong = 0;             // a line did not fit: the request is refused (431)
    int badLength = 0;           // a "Content-Length:" that is no number: where the body ends is unknown
    int64_t contentLength = 0;   // body bytes the request announced
    int64_t bodyTaken = 0;       // of them, forwarded to a target
};
// Reads the header lines that follow the request line (already in line) up to the blank line.
void OvtAgent_readRequest(AGT_Reader *tunnel, const char *requestLine, OvtAgent_Request *req);
// Drops the body bytes the relay did not take, so that they are never read as tunnel lines.
void OvtAgent_drainBody(AGT_Reader *tunnel, OvtAgent_Request *req);

// The direct tunnel's line loop on an open connection; returns when the connection ends.
void OvtAgent_tunnelLoop(AGT_Reader *in, AGT_Writer *out, const OvtAgent_Settings &s);
// The fixed answer to the portal's session-key handshake.
constexpr const char *OVT_HANDSHAKE_ACK = "HANDSHAKE SESSKEY OK";

// ---- Relaying ----------------------------------------------------------------------------------------------
// Where the answer goes: direct (framed on the tunnel writer) or staged in OVT_RESP_FILE.
// An answer too large to stage, streamed by the tunnel (managed form): head, then bodyLength
// bytes from the target. 1 when the portal took it.
using OvtAgent_StreamFn = int (*)(void *context, const char *head, int headLength, int64_t bodyLength,
                                  AGT_Reader *target);
struct OvtAgent_Relay {
    const OvtAgent_Settings *settings = nullptr;
    OvtAgent_StreamFn stream = nullptr; // managed form
    void *streamContext = nullptr;
    AGT_Reader *tunnel = nullptr; // the request body comes from here
    AGT_Writer *out = nullptr;    // direct answers; null in managed form
    OvtAgent_Request *request = nullptr;
    int managed = 0;
};
constexpr int64_t OVT_STAGE_LIMIT = 0x100000; // larger answers stream (or are refused)
constexpr int OVT_BROKEN = -1000; // the tunnel's framing could not be kept: the tunnel must close
// 0 answer staged, 1 answered, < 0 an error answer was written (or staged), OVT_BROKEN.
int OvtAgent_relayRequest(OvtAgent_Relay &relay);
// Sends the staged answer on the direct tunnel ("%d\n" and the bytes); the file is deleted.
int OvtAgent_sendStaged(AGT_Writer *out);
int OvtAgent_answer(AGT_Writer *out, int n, const char *text);

// The relays file: "<number>=<url>" lines, '#' comments. The target of name into out: 1 found.
// The last line read is kept, and a lookup of the same name in the same file is answered from it.
int OvtAgent_lookupRelay(const char *file, const char *name, char *out, int size);
void OvtAgent_forgetRelayCache();
// The station list (XML "station" elements with "name" and "href") turned into the relays file
// and the HTML list of relay links; the number of stations, -1 when a file could not be written
// (logged). Stations whose address names a user and password get no relay (logged).
int OvtAgent_updateFromStationFile(const char *stationFile, const char *htmlFile);
int OvtAgent_writeRelaysFile(const char *relaysFile, const char *stationFile, int debug);
int OvtAgent_writeStationHtml(const char *htmlFile, const char *stationFile, const char *portal, const char *tunnelId);
