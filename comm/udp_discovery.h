// UDP discovery of panels and controllers, and the UDP value transport.
//
// A broadcast query ("SEARCH R*") on port 5000 is answered by every station with a record of
// itself (160 bytes "R100" or 288 bytes "R101"); pages drive the search and show the stations
// through the containers "QP_UDP.*". The same layer carries a light value transport: the parts
// of an ordered CGI list are read with a "readFile?" datagram when the server offers it.
//
// Engine thread: the container writes come from page actions and host writes the engine thread
// carries out, and udp_search runs in the engine cycle.
#pragma once

#include <cstdint>

constexpr int UDP_QUERY_PORT = 5000;
constexpr int UDP_RECORD_SHORT = 160; // "R100"
constexpr int UDP_RECORD_LONG = 288;  // "R101": with the remote-access portal address
// Where a station record keeps its fields (numbers big-endian on the wire, converted on receipt).
enum UDP_RecordField : int {
    UDP_AT_WORD_A = 4,      // converted, not interpreted
    UDP_AT_DEVICE_ID = 6,
    UDP_AT_VENDOR_ID = 8,
    UDP_AT_WORD_B = 10,     // converted, not interpreted
    UDP_AT_ADDRESS = 12,    // IPv4, one byte per part
    UDP_AT_GATEWAY = 16,
    UDP_AT_SUBNET = 20,
    UDP_AT_DNS1 = 24,
    UDP_AT_DNS2 = 28,
    UDP_AT_MAC = 32,        // 6 bytes
    UDP_AT_NAME = 48,       // 20 bytes, NUL-terminated
    UDP_AT_HREF = 68,       // 80 bytes, NUL-terminated
    UDP_AT_UNIQUE_ID = 148, // 12 bytes
    UDP_AT_PORTAL = 160,    // 128 bytes, "R101" only
};
constexpr int UDP_NAME_SIZE = 20, UDP_HREF_SIZE = 80, UDP_UNIQUE_ID_SIZE = 12, UDP_PORTAL_SIZE = 128;
constexpr int UDP_MAX_STATIONS = 256; // a crowded network cannot grow the list without end
constexpr int UDP_DATAGRAM = 1400;    // a transport reply of this size may be followed by more

// Search state ("QP_UDP.state").
constexpr int UDP_IDLE = 0, UDP_REQUESTED = 1, UDP_SEARCHING = 2, UDP_FAILED = 3, UDP_STOPPED = 100;

void udp_init();   // state 0, no query, no stations (its records live in heap 2)
void udp_stop();   // state 100, every answer socket closed
int udp_search();  // the engine-cycle step: broadcast a requested query, poll the answers
int udp_state();
int udp_stationCount();
int udp_readVariable(const char *name, char *out);       // name after "QP_UDP."; out 256 bytes; 1 known
int udp_writeVariable(const char *name, const char *value, int init); // 1 taken
int udp_stationField(const uint8_t *record, const char *field, char *out); // out 256 bytes; 1 known

// ---- Answers (pure: also the fuzz target's) ---------------------------------------------------------
// Checks a datagram of length bytes from the IPv4 sender (network order) and, when it is a valid
// station record, copies it into record (288 bytes, words converted); its length, else 0.
int udp_checkRecord(const uint8_t *data, int length, uint32_t sender, uint8_t *record);
int udp_storeRecord(const uint8_t *record); // into the list (same unique id: replaced); 1 stored

// ---- Value transport ------------------------------------------------------------------------------------
// One request datagram to ipv4:port (network order) and its reply datagrams into reply (*size in:
// room, out: bytes). 0 on success, else the socket error (or -1).
int udp_request(uint32_t ipv4, uint16_t port, const char *request, int length, char *reply, int *size);
void udp_closeTransport();
// A value batch the controller pushed to the kept transport socket, into buffer (size bytes; not
// terminated): the bytes taken, 0 when nothing waits. Never waits for a first datagram.
int udp_receive(char *buffer, int size);
int udp_transportSocket(); // the kept transport socket, or -1
// The UDP form of a ReadFile request: "readFile?<list name>" to the host ("address[:port]", port
// 80 unless given); the reply terminated in reply. 1 on success.
int CGI_readFile(const char *host, const char *listName, char *reply, int size);
