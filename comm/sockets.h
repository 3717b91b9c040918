// Stream socket primitives: connect, receive and send with time-outs, a connect or transfer that
// the engine's shutdown can cancel, and a graceful close. POSIX sockets, IPv4 and IPv6 alike.
//
// Sockets are non-blocking once connected; every wait is a poll() bounded by the time-outs of
// the settings ("soc_contimeo_ms", "soc_rcvtimeo_ms", "soc_sndtimeo_ms"; 0 stands for 10000).
// Error numbers are the Winsock values the callers test (10060 time-out, 10035 would block ...),
// -1 for a failure seen only by the wait, -10 for a failed host resolve. The last-error words
// belong to the calling thread: the engine and the web server use this layer at the same time.
#pragma once

#include <cstdint>
#include <sys/socket.h>

struct sockaddr_in6;

// ---- Error numbers ---------------------------------------------------------------------------
constexpr int SOCK_ERR_FAILED = -1;          // seen only by the wait (error set, or cancelled)
constexpr int SOCK_ERR_RESOLVE = -10;        // a host name could not be resolved
constexpr int SOCK_ERR_PROXY = -11;          // a proxy is set, which the own client does not use
constexpr int SOCK_ERR_CERTIFICATE = -20;    // an HTTPS server's certificate was refused (the libcurl path)
constexpr int SOCK_ERR_CA_FILE_UNREAD = -21; // refused so: the CA file the settings name could not be read
constexpr int SOCK_ERR_NOT_BY_CA = -22;      // refused so: the CA the settings name did not sign it
constexpr int SOCK_ERR_INTR = 10004;         // WSAEINTR
constexpr int SOCK_ERR_WOULDBLOCK = 10035;   // WSAEWOULDBLOCK
constexpr int SOCK_ERR_INPROGRESS = 10036;   // WSAEINPROGRESS
constexpr int SOCK_ERR_NETUNREACH = 10051;   // WSAENETUNREACH
constexpr int SOCK_ERR_CONNABORTED = 10053;  // WSAECONNABORTED
constexpr int SOCK_ERR_CONNRESET = 10054;    // WSAECONNRESET
constexpr int SOCK_ERR_NOTCONN = 10057;      // WSAENOTCONN
constexpr int SOCK_ERR_TIMEDOUT = 10060;     // WSAETIMEDOUT
constexpr int SOCK_ERR_CONNREFUSED = 10061;  // WSAECONNREFUSED
constexpr int SOCK_ERR_HOSTUNREACH = 10065;  // WSAEHOSTUNREACH
constexpr int SOCK_ERR_PIPE = 32;            // a send on a connection the peer closed

int SOCK_mapError(int err); // errno -> the number above (others: 10000 + errno)

// ---- Time-outs (from the settings at each load) -----------------------------------------------
void SOC_setTimeouts(int connectMs, int receiveMs, int sendMs); // 0 or less stands for 10000
// Time-outs of the calling thread only, in place of the settings' (0 or less: the settings').
void SOC_setThreadTimeouts(int connectMs, int receiveMs, int sendMs);
void SOC_getTimeouts(int *connectMs, int *receiveMs, int *sendMs);
// A tick by which every wait of the calling thread ends, whatever its time-out (0: none): a value
// refresh bounds its requests so. A wait cut short by it is a time-out.
void SOCK_setWaitDeadline(uint32_t tick);
int SOCK_hasWaitDeadline();       // 1 while the calling thread has one
int SOCK_deadlineLeftMs(int ms); // ms, or less when the calling thread's deadline comes sooner (0 when past)
int SOCK_deadlinePassed();        // 1 when the calling thread has a deadline and it has come
int SOCK_setTimeouts(int sock, int receiveMs, int sendMs); // SO_RCVTIMEO/SO_SNDTIMEO, read back; 1 ok

// ---- Last errors (of the calling thread) --------------------------------------------------------
int SOCK_lastError(); // connect and openers
void SOCK_setLastError(int err);
int SOCK_lastRecvError();
int SOCK_lastSendError();

// ---- Connect, receive, send, close --------------------------------------------------------------
int SOCK_connect(int sock, const sockaddr *address, socklen_t length); // 0 connected, -1 not
// Cancels the connect or transfer that is waiting (host thread, at shutdown): the waiter wakes at
// once and fails with error -1; the socket stays with its owner, which closes it.
void SOCK_cancelConnect();
// The socket of the engine's transfer in progress (-1 none): its waits can be cancelled too.
void SOCK_watchTransfer(int sock);
// Marks the calling thread (the engine's) as one whose every wait and transfer the cancel ends.
void SOCK_setCancellableThread(int on);
// The cancel stays until this (the engine starts anew, or its logout gets its own short chance).
void SOCK_clearAbort();
// 1 on the engine's thread while the cancel stands: the other HTTP path's transfers end at it too.
int SOCK_cancelRaised();
int SOCK_recvWait(int sock, void *buffer, int size, int flags, int *err); // bytes; 0 time-out/closed; -1
int SOCK_recv(int sock, void *buffer, int size, int flags);               // keeps the receive error
int SOCK_sendWait(int sock, const void *bytes, int n, int flags, int *err); // n done; 0 time-out; -1
int SOCK_send(int sock, const void *bytes, int n, int flags);               // keeps the send error
int SOCK_pendingError(int sock); // SO_ERROR mapped; 0 when the socket is healthy
// Shuts the sending side, drops what still arrives (at most 1 s and 256 KB), closes. 1.
int SOCK_closeGraceful(int sock);

// ---- Openers of the HTTP client ------------------------------------------------------------------
int OpenSocket(uint32_t ipv4, uint16_t port);                                   // network order; socket or -1
int OpenSocket6(const char *hostText, const sockaddr_in6 *address, uint16_t port); // socket or -1
void OpenSocket_setOptions(int sock); // SO_LINGER 1 s, SO_KEEPALIVE by "keep_alive", SO_SNDBUF

// ---- Statistics -----------------------------------------------------------------------------------
void SOCK_logStats(); // the counters of receives and sends, once per change of the once-flags
void SOCK_resetFlags(); // the three once-flags back to 7
