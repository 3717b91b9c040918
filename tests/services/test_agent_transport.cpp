// The agent's transport: chunked writing and reading, response heads, lines and addresses, over
// memory callbacks so that every byte on the wire can be read back.
#include "services/agent_transport.h"

#include "comm/http.h"
#include "services/agent_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Sink {
    std::string bytes;
    std::vector<int> writes; // the size of every write
};

int sinkWrite(void *user, const char *bytes, int n) {
    auto *s = static_cast<Sink *>(user);
    s->bytes.append(bytes, static_cast<size_t>(n));
    s->writes.push_back(n);
    return n;
}

struct Source {
    std::string bytes;
    size_t pos = 0;
    int piece = 7; // bytes per read: small, so that every boundary gets crossed
};

int sourceRead(void *user, char *buffer, int size) {
    auto *s = static_cast<Source *>(user);
    int n = static_cast<int>(std::min<size_t>({static_cast<size_t>(size), static_cast<size_t>(s->piece), s->bytes.size() - s->pos}));
    std::memcpy(buffer, s->bytes.data() + s->pos, static_cast<size_t>(n));
    s->pos += static_cast<size_t>(n);
    return n;
}

// The body of a chunked stream, with every chunk size checked against the limit.
std::string dechunk(const std::string &wire, int maxChunk) {
    Source src{wire, 0, 1000};
    char buffer[64];
    AGT_Reader r;
    AGT_readerInit(&r, &src, sourceRead, buffer, sizeof buffer);
    r.flags = AGT_CHUNKED;
    std::string out;
    size_t at = 0;
    while (at < wire.size()) {
        size_t nl = wire.find("\r\n", at);
        int size = std::stoi(wire.substr(at, nl - at), nullptr, 16);
        EXPECT_LE(size, maxChunk);
        if (size == 0) break;
        at = nl + 2 + static_cast<size_t>(size) + 2;
    }
    char piece[13];
    int n;
    while ((n = AGT_readSome(&r, piece, sizeof piece)) > 0) out.append(piece, static_cast<size_t>(n));
    return out;
}

TEST(AgentTransport, ChunkedWriterFramesMessages) {
    Sink sink;
    char buffer[2048];
    AGT_Writer w;
    AGT_writerInit(&w, &sink, sinkWrite, buffer, sizeof buffer);
    AGT_setChunked(&w, 1);
    std::string message(100, 'm');
    AGT_write(&w, message.data(), 100);
    AGT_finish(&w);
    EXPECT_EQ(sink.bytes, "64\r\n" + message + "\r\n0\r\n\r\n");

    Sink empty;
    AGT_writerInit(&w, &empty, sinkWrite, buffer, sizeof buffer);
    AGT_setChunked(&w, 1);
    AGT_finish(&w);
    EXPECT_EQ(empty.bytes, "0\r\n\r\n") << "nothing written: the terminating chunk alone, once";
}

TEST(AgentTransport, SwitchingChunkedModeKeepsTheCapacity) {
    Sink sink;
    char buffer[32];
    AGT_Writer w;
    AGT_writerInit(&w, &sink, sinkWrite, buffer, sizeof buffer);
    for (int i = 0; i < 1000; i++) {
        AGT_setChunked(&w, 1);
        AGT_setChunked(&w, 0);
    }
    std::string plain(100, 'p');
    AGT_write(&w, plain.data(), 100);
    AGT_flush(&w);
    EXPECT_EQ(sink.bytes, plain);
    ASSERT_EQ(sink.writes.size(), 4u);
    EXPECT_EQ(sink.writes[0], 32) << "the whole buffer is usable again";

    // A long message through a small buffer: chunks of at most capacity - 2, decoding to the input.
    Sink chunked;
    AGT_writerInit(&w, &chunked, sinkWrite, buffer, sizeof buffer);
    AGT_setChunked(&w, 1);
    std::string body;
    for (int i = 0; i < 5000; i++) body += static_cast<char>(i % 251);
    AGT_write(&w, body.data(), static_cast<int>(body.size()));
    AGT_finish(&w);
    EXPECT_EQ(dechunk(chunked.bytes, 30), body);
}

TEST(AgentTransport, ChunkedReaderEndsAtTheLastChunk) {
    Source src{"5\r\nhello\r\n0\r\n\r\nNEXT\n"};
    char buffer[16];
    AGT_Reader r;
    AGT_readerInit(&r, &src, sourceRead, buffer, sizeof buffer);
    r.flags = AGT_CHUNKED;
    std::string body;
    char piece[3];
    int n;
    while ((n = AGT_readSome(&r, piece, sizeof piece)) > 0) body.append(piece, static_cast<size_t>(n));
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(AGT_readSome(&r, piece, sizeof piece), 0);
    char line[16];
    r.flags = 0;
    EXPECT_EQ(AGT_getLine(&r, line, sizeof line), 4);
    EXPECT_STREQ(line, "NEXT") << "the stream stands right after the body";

    // A chunk size of more digits than any honest one ends the body instead of misreading it.
    Source bad{"123456789\r\nabc"};
    AGT_readerInit(&r, &bad, sourceRead, buffer, sizeof buffer);
    r.flags = AGT_CHUNKED;
    char out[16];
    EXPECT_EQ(AGT_readSome(&r, out, sizeof out), 0);
}

TEST(AgentTransport, ResponseHeads) {
    struct Case {
        const char *wire;
        int status, hasLength;
        int64_t length;
        int keepAlive, chunked;
        const char *head;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nhello world!", 200, 1, 12, 1, 0,
         "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n", 200, 1, 12, 0, 0, nullptr},
        {"HTTP/1.0 200 OK\r\n\r\n", 200, 0, -1, 0, 0, "HTTP/1.0 200 OK\r\n\r\n"},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n\r\n", 200, 0, -1, 1, 0, nullptr},
        {"", 0, 0, -1, 0, 0, "\r\n"},
        {"garbage\r\nmore\r\n\r\n", 0, 0, -1, 0, 0, "\r\n"},
        // Interim heads are skipped, their closing blank lines too.
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", 204, 0, -1, 1, 0,
         "HTTP/1.1 204 No Content\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 200, 0, -1, 1, 1, nullptr},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 200, 0, -1, 1, 0, nullptr},
        {"HTTP/1.1 200 OK\r\ncontent-length: 12abc\r\n\r\n", 200, 0, -1, 1, 0, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.wire);
        Source src{k.wire};
        char buffer[64], head[256];
        AGT_Reader r;
        AGT_readerInit(&r, &src, sourceRead, buffer, sizeof buffer);
        int status = -1, count = -1;
        const char *body = nullptr;
        int n = AGT_readResponseHead(&r, head, sizeof head, &status, &body, &count);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ((r.flags & AGT_HAS_LENGTH) != 0, k.hasLength != 0);
        EXPECT_EQ(r.contentLength, k.length);
        EXPECT_EQ(r.keepAlive, k.keepAlive);
        EXPECT_EQ((r.flags & AGT_CHUNKED) != 0, k.chunked != 0);
        if (k.head) {
            EXPECT_EQ(std::string(head, static_cast<size_t>(n)), k.head);
        }
    }
}

// A head is read no further than its buffer: a line that does not fit, or lines without end,
// end the reading there.
TEST(AgentTransport, HeadsEndAtTheirBuffer) {
    for (const std::string &wire : {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(300, 'x') + "\r\nContent-Length: 2\r\n\r\nok",
                                    "HTTP/1.1 200 OK\r\n" + std::string(100000, 'y'),
                                    "HTTP/1.1 200 OK\r\n" + [] {
                                        std::string lines;
                                        for (int i = 0; i < 5000; i++) lines += "X-Line: z\r\n";
                                        return lines;
                                    }(),
                                    [] {
                                        std::string interim;
                                        for (int i = 0; i < 5000; i++) interim += "HTTP/1.1 100 Continue\r\n\r\n";
                                        return interim;
                                    }()}) {
        SCOPED_TRACE(wire.substr(0, 40));
        Source src{wire};
        char buffer[64], head[128];
        AGT_Reader r;
        AGT_readerInit(&r, &src, sourceRead, buffer, sizeof buffer);
        int status = 0;
        EXPECT_EQ(AGT_readResponseHead(&r, head, sizeof head, &status, nullptr, nullptr), -1);
        EXPECT_LE(src.pos, sizeof head + sizeof buffer) << "read no further than the head's buffer";
    }
}

// Chunk framing without end (blank lines before a size, an extension after it, the line after the
// last chunk) ends the body within a bound.
TEST(AgentTransport, ChunkFramingIsBounded) {
    for (const std::string &wire : {std::string(100000, '\n'), "5;name=" + std::string(100000, 'e'),
                                    "0;" + std::string(100000, 't')}) {
        SCOPED_TRACE(wire.substr(0, 10));
        Source src{wire};
        char buffer[64];
        AGT_Reader r;
        AGT_readerInit(&r, &src, sourceRead, buffer, sizeof buffer);
        r.flags = AGT_CHUNKED;
        char out[16];
        EXPECT_EQ(AGT_readSome(&r, out, sizeof out), 0);
        EXPECT_LE(src.pos, 2u * HTTP_CHUNK_LINE_MAX + sizeof buffer);
    }
}

TEST(AgentTransport, LinesAreCutButConsumedWhole) {
    Source src{"abcdefghij\r\nxy\r\n\nlast"};
    char buffer[8], line[5];
    AGT_Reader r;
    AGT_readerInit(&r, &src, sourceRead, buffer, sizeof buffer);
    EXPECT_EQ(AGT_getLine(&r, line, sizeof line), 4);
    EXPECT_STREQ(line, "abcd");
    EXPECT_EQ(AGT_getLine(&r, line, sizeof line), 2);
    EXPECT_STREQ(line, "xy");
    EXPECT_EQ(AGT_getLine(&r, line, sizeof line), 0);
    EXPECT_EQ(AGT_getLine(&r, line, sizeof line), 4);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(AGT_getLine(&r, line, sizeof line), -1) << "nothing more: no line at all";
}

// Addresses in the agent's log and output: the user information and every query value masked.
TEST(AgentTransport, LoggedAddressesAreMasked) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"GET /login.html?user=op&pw=s3cret", "GET /login.html?user=***&pw=***"},
        {"GET /cgi-bin/writeVal.exe?PASSWORD+s3cret", "GET /cgi-bin/writeVal.exe?***"},
        {"http://admin:PW@10.0.0.5/x?a=1#frag", "http://***@10.0.0.5/x?a=***#***"},
        {" host: admin:PW@10.0.0.5\n", " host: ***@10.0.0.5\n"},
        {"Parse file for relay: stations.xml\n", "Parse file for relay: stations.xml\n"},
        {"mail op@plant.example", "mail ***@plant.example"},
        {"a?b=1;c=2 d", "a?b=***;c=*** d"},
        {"", ""},
        // The user part ends at the last '@' of the authority, whatever it holds; an '@' behind a
        // host[:port] the engine connects to ("admin:1234", "admin:4711") is its path's or query's.
        {"http://admin:Zq7 x/y@plc2:8080/Start.html", "http://***@plc2:8080/Start.html"},
        {"http://admin:1234/x@plc2:8080/Start.html", "http://admin:1234/x@plc2:8080/Start.html"},
        {"http://admin:4711#Geh3im@plc3/Start.html", "http://admin:4711#***"},
        {"http://admin:pw/x@plc4/a?b=1", "http://***@plc4/a?b=***"},
        // The agent reads an address as the engine does: the '@' of a query ends no user part.
        {"http://plc/x?to=op@b&pw=Zq7", "http://plc/x?to=***&pw=***"},
        {"GET /x?to=op@b HTTP/1.1", "GET /x?to=*** HTTP/1.1"}, // a path alone has no user part
        // The engine's one rule first: what it hides the agent never shows.
        {"/x/http://admin:Zq7pw@plc/", "/x/http://admin:***@plc/"},
        {"//user:Zq7pw@host/x", "//user:***@host/x"},
        {"http://admin:Zq7 pw@plc/", "http://***@plc/"},
        {"http://admin:Zq7\"pw@plc/", "http://***@plc/"},
        {"vnc://plc/24/Zq7pw", "vnc://plc/24/***"},
    };
    for (const auto &k : cases) EXPECT_EQ(OVTLOG_mask(k.in), k.out) << k.in;
    // The relay reads an address as the engine's own client does (the user part ends at the last
    // '@' of the authority, which ends at the first '/', '\\', '?' or '#', and so does the host)
    // and checks its host[:port] as the engine does; the checks refuse an '@' anywhere.
    struct {
        const char *address;
        int user, hostPort;
    } authorities[] = {
        {"http://admin:pw@host/", 1, 1},
        {"http://admin:1234/Sec9x@plc2:8080/Start.html", 1, 1},
        {"http://admin:4711#Geh3im@plc3/Start.html", 1, 1}, // host "admin:4711"
        {"http://admin:5566?Zq8w@plc4/Start.html", 1, 1},
        {"http://admin:pw#Geh3im@plc3/Start.html", 1, 0},   // host "admin:pw"
        {"http://plc.local/a@b", 1, 1},
        {"http://plc/x?to=op@b&pw=1", 1, 1}, // host "plc"
        {"user@host", 1, 1},
        {"http://10.0.0.5:8080", 0, 1},
        {"http://host:99999/", 0, 0},
        {"http://:80/", 0, 0},
        {"file:///x.teq", 0, 1 /* none */},
        {"file:///x@y", 1, 1},
        {"http:///admin:1234/Sec9x@plc2/", 1, 1}, // a browser reads no empty host here
        {"/relay/1/x?a=b@c", 1, 1 /* none */},
        {"http://ho st/", 0, 0},
        {"host:81", 0, 1},
        {"http://admin:pw@ho st/", 1, 0},
        // A query or fragment right behind the host; an IPv6 host, with a zone too; a backslash.
        {"http://10.0.0.5?lang=de", 0, 1},
        {"http://10.0.0.5#main", 0, 1},
        {"https://plc.example?x=1", 0, 1},
        {"http://[::1]:8080/Start.html", 0, 1},
        {"http://[::1%lo]:8080/Start.html?mail=op@example", 1, 1},
        {"http://[::1]:0/", 0, 0},
        {"http://plc\\x@evil.example/Start.html", 1, 1}, // host "plc"
    };
    for (const auto &a : authorities) {
        EXPECT_EQ(AGT_hasUserInfo(a.address), a.user) << a.address;
        EXPECT_EQ(AGT_authorityIsHostPort(a.address), a.hostPort) << a.address;
    }
}

TEST(AgentTransport, HostsPortsAndAddresses) {
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_EQ(AGT_parseHostPort("127.0.0.1:0", 80, &address, &port), 1);
    EXPECT_EQ(port, 80);
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(AGT_parseHostPort("127.0.0.1", 80, &address, &port), 1);
    EXPECT_EQ(port, 80);
    EXPECT_EQ(AGT_parseHostPort("127.0.0.1:8085", 80, &address, &port), 1);
    EXPECT_EQ(port, 8085);
    EXPECT_EQ(AGT_parseHostPort(":80", 80, &address, &port), 0);
    EXPECT_EQ(AGT_parseHostPort("127.0.0.1:99999", 80, &address, &port), 0);
    EXPECT_EQ(AGT_parseHostPort("127.0.0.1:8x", 80, &address, &port), 0);
    EXPECT_EQ(AGT_parseHostPort((std::string(128, 'a') + ":80").c_str(), 80, &address, &port), 0);

    AGT_Address a;
    ASSERT_EQ(AGT_parseAddress("https://portal.example:8443/x", &a), 1);
    EXPECT_EQ(a.tls, 1);
    EXPECT_STREQ(a.host, "portal.example");
    EXPECT_STREQ(a.hostPort, "portal.example:8443");
    EXPECT_EQ(a.port, 8443);
    ASSERT_EQ(AGT_parseAddress("https://portal.example", &a), 1);
    EXPECT_EQ(a.port, 443);
    ASSERT_EQ(AGT_parseAddress("portal.example", &a), 1);
    EXPECT_EQ(a.tls, 0);
    EXPECT_EQ(a.port, 80);
    EXPECT_EQ(AGT_parseAddress("https://", &a), 0);
    EXPECT_EQ(AGT_parseAddress(":8080", &a), 0);
    EXPECT_EQ(AGT_parseAddress("https://op:pw/x@portal.example", &a), 0) << "the agent logs in nowhere by an address";
}

} // namespace
