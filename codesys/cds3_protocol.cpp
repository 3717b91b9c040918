// CODESYS V3 client protocol: the request prefix, the 20-byte service header, the tag coding,
// the services (server information, login, client registration, registration check, events),
// the login password scrambling and the reply parser with the collection of paint data.
//
// Every length and count of a reply is bounded by the reply: numbers take at most 5 bytes, a
// tag's content ends where its size says (or where the reply ends), paint data never goes past
// the paint buffer, and a reply whose header is no V3 header is not read at all.
#include "codesys/cds3_internal.h"

#include "comm/html_list.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t kProtocolId = 0xCD55;
constexpr uint16_t kHeaderSize = 16;
constexpr int kVarintMax = 5;

std::vector<uint8_t> g_comm; // request and reply (a reply overwrites the request that produced it)
BB_Buffer g_request{}, g_reply{};
CDS3_PaintData g_paintData;
char g_text[256]; // the content of tag 0x83, kept and not used further

uint8_t *comm() {
    if (g_comm.empty()) {
        g_comm.assign(size_t(CDS3_COMM_BUFFER), 0);
        BB_init(&g_request, g_comm.data(), g_comm.size(), 0);
        BB_init(&g_reply, g_comm.data(), g_comm.size(), 0);
    }
    return g_comm.data();
}

// ---- Login scrambling -------------------------------------------------------------------------------
// The login protocol reorders each group of four key characters and raises each by the addend of
// its place; both are fixed by the protocol and must be the server's.
constexpr int kKeyOrder[4] = {2, 0, 3, 1};
constexpr uint8_t kKeyAddend[4] = {0x05, 0x0B, 0x03, 0x07};
constexpr int kKeyLength = 32;

} // namespace

// ---- Buffers ----------------------------------------------------------------------------------------------

uint8_t *CDS3_commBuffer() {
    return comm();
}
uint8_t *CDS3_replyBytes() {
    return comm();
}
BB_Buffer *CDS3_requestBuffer() {
    comm();
    return &g_request;
}
BB_Buffer *CDS3_replyBuffer() {
    comm();
    return &g_reply;
}
void CDS3_bindBuffers(int bigEndian) {
    uint8_t *data = comm();
    BB_init(&g_request, data, size_t(CDS3_COMM_BUFFER), bigEndian);
    BB_init(&g_reply, data, size_t(CDS3_COMM_BUFFER), bigEndian);
}

CDS3_PaintData &CDS3_paint() {
    return g_paintData;
}
void CDS3_clearPaintData() {
    g_paintData.commandCount = g_paintData.second = g_paintData.total = 0;
    g_paintData.received = g_paintData.continuationId = 0;
    g_paintData.continuation = 0;
}

// ---- Writing requests ------------------------------------------------------------------------------

void CDS3_putServiceHeader(uint32_t groupInfo, BB_Buffer *b, uint16_t serviceId, int type, uint32_t contentSize) {
    BB_put8(b, uint8_t(type));
    BB_put8(b, 0);
    BB_put8(b, 0);
    BB_put8(b, 0);
    if (type != 2) return;
    BB_put16(b, kProtocolId);
    BB_put16(b, kHeaderSize);
    BB_put16(b, uint16_t(groupInfo & 0xFF));
    BB_put16(b, serviceId);
    BB_put32(b, CDS3_session().sessionId);
    BB_put32(b, contentSize);
    BB_put16(b, uint16_t((groupInfo >> 16) & 0xFF));
    BB_put16(b, 0);
}

void CDS3_putTagHeader(BB_Buffer *b, uint32_t id, uint32_t size, int headerLength) {
    int used = 0;
    do {
        const uint8_t group = id & 0x7F;
        id >>= 7;
        BB_put8(b, uint8_t(group | (id ? 0x80 : 0)));
        ++used;
    } while (id);
    if (used >= 4) return; // an id of four bytes or more carries no size
    // The size fills the rest of the header: continuation bits pad a small size.
    const int groups = std::max(headerLength - used, 1);
    for (int i = 0; i < groups || size; ++i) {
        const uint8_t group = size & 0x7F;
        size >>= 7;
        const bool more = i + 1 < groups || size;
        BB_put8(b, uint8_t(group | (more ? 0x80 : 0)));
    }
}

void CDS3_padTo4(BB_Buffer *b) {
    while (BB_position(b) % 4 && BB_put8(b, 0)) {
    }
}

uint32_t CDS3_eventContentSize(const CDS3_Event *e) {
    uint32_t n = 20;
    if (e->data && e->dataSize > 0) n += 4 + (e->dataSize + 3) / 4 * 4;
    if (e->hasRect) n += 20;
    return n;
}

// The tag of the given id and size; with an event record its tags inside it.
static void putRequestTags(int headerLength, uint32_t contentSize, BB_Buffer *b, const CDS3_Event *e, uint32_t id,
                           const uint8_t *data) {
    CDS3_putTagHeader(b, id, contentSize, headerLength);
    if (data && contentSize > 0) BB_putBytes(b, data, contentSize);
    if (!e) return;
    const CDS3_PaintData &p = CDS3_paint();
    if (p.continuation) {
        // The server sends the next part of the paint data it announced.
        CDS3_putTagHeader(b, 4, 4, 4);
        BB_put32(b, p.continuationId);
        return;
    }
    CDS3_putTagHeader(b, 1, 16, 4);
    BB_put32(b, e->id);
    BB_put32(b, e->param1);
    BB_put32(b, e->param2);
    BB_put32(b, CDS3_session().clientId);
    if (e->data && e->dataSize > 0) {
        CDS3_putTagHeader(b, 2, e->dataSize, 4);
        BB_putBytes(b, e->data, e->dataSize);
        CDS3_padTo4(b);
    }
    if (e->hasRect) {
        CDS3_putTagHeader(b, 3, 16, 4);
        BB_put32(b, uint32_t(int32_t(e->x)));
        BB_put32(b, uint32_t(int32_t(e->y)));
        BB_put32(b, uint32_t(int32_t(e->x) + e->width));
        BB_put32(b, uint32_t(int32_t(e->y) + e->height));
    }
}

// ---- Services ------------------------------------------------------------------------------------------

int CDS3_buildEvent(const CDS3_Event *e) {
    BB_Buffer *b = CDS3_requestBuffer();
    BB_rewind(b);
    const uint32_t content = CDS3_paint().continuation ? 8 : CDS3_eventContentSize(e);
    CDS3_putServiceHeader(4, b, 4, 2, 4 + content);
    putRequestTags(4, content, b, e, 0x84, nullptr);
    return int(BB_position(b));
}

int CDS3_sendEvent(const CDS3_Event *e) {
    if (!e) return -1;
    CDS3_buildEvent(e);
    const int n = CDS3_exchange();
    return n > 0 ? CDS3_parseReply(n) : -1;
}

namespace {

// The start-page parameter of that name, or the name itself when the page has none.
void parameter(const char *name, char out[HL_VALUE_SIZE]) {
    HL_mapName(name, out);
}

// "a|b|c|d" into at most n numbers or texts; the count of fields.
int splitFields(char *text, char *fields[], int n) {
    int count = 0;
    char *p = text;
    if (*p == '|') ++p; // the reply may open with the bar the request began with
    while (count < n && p) {
        fields[count++] = p;
        char *bar = std::strchr(p, '|');
        if (!bar) break;
        *bar = 0;
        p = bar + 1;
        if (!*p) break;
    }
    return count;
}

} // namespace

int CDS3_getServerInfo() {
    BB_Buffer *b = CDS3_requestBuffer();
    BB_rewind(b);
    CDS3_putServiceHeader(0, b, 0, 1, 0);
    char plc[HL_VALUE_SIZE], size[HL_VALUE_SIZE], local[HL_VALUE_SIZE];
    parameter("PLCADDRESS", plc);
    parameter("COMMBUFFERSIZE", size);
    parameter("USELOCALHOST", local);
    STR_toLower(local);
    for (const char *part : {static_cast<const char *>("|"), static_cast<const char *>(plc), "|", static_cast<const char *>(size), "|", static_cast<const char *>(local), "|"})
        BB_putString(b, part, 0);
    const int n = CDS3_exchange();
    if (n <= 0) return 0;
    char text[512];
    const int shown = std::min(n, int(sizeof text) - 1);
    std::memcpy(text, CDS3_replyBytes(), size_t(shown));
    text[shown] = 0;
    text[std::strcspn(text, "\r\n")] = 0;
    LOG_printStr(0, "CDS3: Server info [%s]\n", text);
    char *fields[4];
    if (splitFields(text, fields, 4) < 4) return 0;
    CDS3_Session &s = CDS3_session();
    s.serverValue1 = int32_t(std::strtol(fields[0], nullptr, 10));
    s.bigEndian = std::strtol(fields[1], nullptr, 10) != 0;
    s.serverValue3 = int32_t(std::strtol(fields[2], nullptr, 10));
    STR_trim(fields[3]);
    s.serverFlag = !STR_equalNoCase(fields[3], "false");
    return 1;
}

int CDS3_login() {
    CDS3_Session &s = CDS3_session();
    BB_Buffer *b = CDS3_requestBuffer();
    BB_rewind(b);
    const bool withData = s.cryptoType != 0;
    char user[36], scrambled[40];
    int userLength = 0, scrambledLength = 0;
    if (withData) {
        if (!CDS3_haveLoginKey())
            LOG_error(0, "CDS3: a login with a scrambled password needs the controller's key (setting cds3_login_key)\n",
                      nullptr);
        CDS3_loginFields(user, nullptr);
        userLength = int(std::strlen(user));
        char password[36];
        CDS3_loginFields(nullptr, password);
        scrambledLength = CDS3_scramblePassword(scrambled, password, s.challenge);
        STR_wipe(password, sizeof password);
    }
    const uint32_t content = withData ? uint32_t(userLength + scrambledLength + 27) : 16;
    CDS3_putServiceHeader(1, b, 2, 2, content);
    CDS3_putTagHeader(b, 0x22, 4, 4);
    BB_put32(b, s.cryptoType);
    if (withData) {
        CDS3_putTagHeader(b, 0x23, 4, 4);
        BB_put32(b, s.challenge);
        CDS3_putTagHeader(b, 0x81, uint32_t(2 + userLength + 1 + 4 + scrambledLength), 4);
        CDS3_putTagHeader(b, 0x10, uint32_t(userLength + 1), 2);
        BB_putString(b, user, 1);
        CDS3_putTagHeader(b, 0x11, uint32_t(scrambledLength), 4);
        BB_putBytes(b, scrambled, size_t(scrambledLength));
    } else {
        // An empty user-name tag: the same four bytes in either byte order.
        CDS3_putTagHeader(b, 0x81, 4, 4);
        const uint8_t empty[4] = {0x10, 0x02, 0x00, 0x00};
        BB_putBytes(b, empty, sizeof empty);
    }
    std::memset(scrambled, 0, sizeof scrambled);
    const size_t sent = BB_position(b);
    const int n = CDS3_exchange();
    if (n > 0) CDS3_parseReply(n);
    STR_wipe(CDS3_commBuffer(), std::max(sent, size_t(std::max(n, 0)))); // it held the scrambled password
    return n > 0 ? 1 : 0;
}

int CDS3_registerClient() {
    BB_Buffer *b = CDS3_requestBuffer();
    BB_rewind(b);
    char application[HL_VALUE_SIZE];
    parameter("APPLICATION", application);
    const uint32_t text = uint32_t(std::strlen(application) + 1);
    const uint32_t tag = (text + 3) / 4 * 4 + 4;
    CDS3_putServiceHeader(4, b, 1, 2, 4 + tag);
    CDS3_putTagHeader(b, 1, tag, 4);
    BB_putString(b, application, 1);
    CDS3_padTo4(b);
    BB_put32(b, 0x80000);
    const int n = CDS3_exchange();
    return n > 0 ? CDS3_parseReply(n) : 0;
}

namespace {
int g_stateSeen = 0; // the last reply carried tag 3
} // namespace

int CDS3_checkRegistration() {
    BB_Buffer *b = CDS3_requestBuffer();
    BB_rewind(b);
    CDS3_putServiceHeader(4, b, 3, 2, 8);
    CDS3_putTagHeader(b, 1, 4, 4);
    BB_put32(b, CDS3_session().clientId);
    const int n = CDS3_exchange();
    if (n <= 0) return 0;
    g_stateSeen = 0;
    CDS3_parseReply(n);
    // A reply with the state is an answer whatever the parser's own result.
    return g_stateSeen;
}

// ---- Reading replies ---------------------------------------------------------------------------------

int CDS3_readVarint(BB_Buffer *reply, uint32_t *value) {
    uint32_t v = 0;
    int n = 0;
    for (;;) {
        const bool atEnd = BB_position(reply) >= reply->capacity;
        const uint8_t byte = atEnd ? 0 : BB_get8(reply);
        if (n < kVarintMax) v |= uint32_t(byte & 0x7F) << (7 * n);
        ++n;
        if (!(byte & 0x80) || n >= kVarintMax) break;
    }
    if (value) *value = v;
    return n;
}

int32_t CDS3_skipServiceHeader(BB_Buffer *reply) {
    if (reply->capacity - BB_position(reply) < 20) {
        BB_seek(reply, reply->capacity);
        return -1;
    }
    const uint16_t id = BB_get16(reply), size = BB_get16(reply);
    BB_skip(reply, 8);
    const uint32_t content = BB_get32(reply);
    BB_skip(reply, 4);
    if (id != kProtocolId || size != kHeaderSize) return -1;
    return int32_t(std::min<uint32_t>(content, 0x7FFFFFFF));
}

namespace {

size_t endOf(const BB_Buffer *r, size_t start, uint32_t size) {
    return std::min<size_t>(r->capacity, start + size);
}

void runPaintData() {
    CDS3_PaintData &p = CDS3_paint();
    const bool collected = p.continuation && p.received >= p.total;
    const bool whole = !p.continuation && p.total < CDS3_PAINT_BUFFER;
    if (collected || whole) {
        const uint32_t total = std::min(p.total, p.received);
        BB_Buffer batch;
        BB_init(&batch, p.buffer, total, CDS3_session().bigEndian);
        CDS3_executePaintCommands(&batch, total);
        CDS3_clearPaintData();
    } else if (!p.continuation) {
        // Announced larger than the paint buffer: such a batch is never collected or run.
        LOG_printInt(0, "CDS3: paint data of %d bytes dropped\n", int(std::min<uint32_t>(p.total, 0x7FFFFFFF)));
        CDS3_clearPaintData();
    }
    // Otherwise bytes are still missing: the next request asks for the rest.
    if (!CDS3_session().bestFit) CDS3_clearOutsidePage();
}

// Sub-tags of tag 0x84 up to its end; false when a sub-tag 0 ended the whole parse.
bool parseEvents(BB_Buffer *r, size_t end, int *result) {
    CDS3_Session &s = CDS3_session();
    CDS3_PaintData &p = CDS3_paint();
    while (BB_position(r) < end) {
        uint32_t id = 0, size = 0;
        CDS3_readVarint(r, &id);
        if (id == 0) return false;
        CDS3_readVarint(r, &size);
        const size_t start = BB_position(r), stop = endOf(r, start, size);
        switch (id) {
        case 1: {
            const uint32_t code = BB_get32(r);
            if (code == 0) {
                *result = 1;
            } else if (code == 0xFFFF) {
                s.clientInvalid = 1;
                LOG_error(0, "CDS3: Client id is not or no longer valid\n", nullptr);
            } else {
                LOG_errorInt(0, "CDS3: Error during initializing visualization %i\n", int(code));
            }
            break;
        }
        case 2: {
            p.commandCount = BB_get32(r);
            p.second = BB_get32(r);
            p.total = BB_get32(r);
            p.continuationId = BB_get32(r);
            // A new announcement ends any collection under way, whatever it announces: bytes of
            // an old one must never be counted against a new, larger total.
            p.received = 0;
            p.continuation = 0;
            if (p.total >= 1 && p.total < CDS3_PAINT_BUFFER) {
                p.continuation = 1;
                s.emptyPaintCount = 0;
                *result = 1;
            } else if (p.total >= CDS3_PAINT_BUFFER) {
                s.emptyPaintCount = 0;
            } else if (s.emptyPaintCount < 255) {
                ++s.emptyPaintCount;
            }
            break;
        }
        case 3: {
            const uint32_t available = uint32_t(stop - start);
            if (p.continuation) {
                const uint32_t n = std::min(available, p.total - std::min(p.total, p.received));
                BB_getBytes(r, p.buffer + p.received, n);
                p.received += n;
            } else if (size < CDS3_PAINT_BUFFER) {
                BB_getBytes(r, p.buffer, available);
                p.received = available;
            }
            *result = 1;
            break;
        }
        case 4:
            runPaintData();
            *result = 1;
            break;
        default:
            break;
        }
        BB_seek(r, stop);
    }
    return true;
}

// Sub-tags of the login result (tag 0x82) up to its end.
void parseLogin(BB_Buffer *r, size_t end, int *result) {
    CDS3_Session &s = CDS3_session();
    while (BB_position(r) < end) {
        uint32_t id = 0, size = 0;
        CDS3_readVarint(r, &id);
        if (id == 0) return;
        CDS3_readVarint(r, &size);
        const size_t stop = endOf(r, BB_position(r), size);
        if (id == 0x20) {
            s.loginResult = BB_get16(r);
        } else if (id == 0x21) {
            s.sessionId = BB_get32(r);
            *result = 1;
        }
        BB_seek(r, stop);
    }
}

} // namespace

int CDS3_parseReply(int length) {
    if (length <= 0) return 0;
    BB_Buffer *r = CDS3_replyBuffer();
    BB_setCapacity(r, size_t(std::min(length, CDS3_REPLY_MAX)));
    if (CDS3_skipServiceHeader(r) < 0) {
        LOG_printStr(0, "CDS3: reply without service header\n", nullptr);
        return 0;
    }
    CDS3_Session &s = CDS3_session();
    int result = 0;
    while (BB_position(r) < r->capacity) {
        uint32_t id = 0, size = 0;
        CDS3_readVarint(r, &id);
        if (id == 0) break;
        CDS3_readVarint(r, &size);
        const size_t start = BB_position(r), stop = endOf(r, start, size);
        switch (id) {
        case 1:
            s.clientId = BB_get32(r);
            result = 1;
            break;
        case 3:
            s.registrationState = BB_get32(r);
            g_stateSeen = 1;
            break;
        case 0x22:
            s.cryptoType = BB_get32(r);
            break;
        case 0x23:
            s.challenge = BB_get32(r);
            break;
        case 0x82:
            parseLogin(r, stop, &result);
            break;
        case 0x83: {
            const size_t n = std::min<size_t>(stop - start, sizeof g_text - 1);
            BB_getBytes(r, g_text, n);
            g_text[n] = 0;
            break;
        }
        case 0x84:
            if (!parseEvents(r, stop, &result)) return result;
            break;
        default:
            // A container of tags the client does not know: its content is read as further tags.
            continue;
        }
        BB_seek(r, stop);
    }
    return result;
}

// ---- Login scrambling ---------------------------------------------------------------------------------

int CDS3_haveLoginKey() {
    return std::strlen(QP_Settings.cds3_login_key) == kKeyLength;
}

int CDS3_scramblePassword(char *out, const char *password, uint32_t challenge) {
    if (!out) return 0;
    out[0] = 0;
    if (!password) password = "";
    // The key is the setting's and never leaves this function.
    uint8_t key[kKeyLength] = {};
    const char *secret = QP_Settings.cds3_login_key;
    const size_t given = std::min<size_t>(std::strlen(secret), kKeyLength);
    for (int g = 0; g < kKeyLength; g += 4)
        for (int i = 0; i < 4; ++i) {
            const size_t from = size_t(g + kKeyOrder[i]);
            key[g + i] = uint8_t((from < given ? uint8_t(secret[from]) : 0) + kKeyAddend[i]);
        }
    const int length = int(std::strlen(password));
    const int n = std::max(kKeyLength, (length + 1 + 3) / 4 * 4);
    const int cap = 36; // the password field's size
    int written = 0;
    for (int i = 0; i < n && i < cap; ++i) {
        const uint8_t c = i % 4 == 0 ? uint8_t(challenge & 0xFF) : 0;
        const uint8_t p = i < length ? uint8_t(password[i]) : 0;
        const uint8_t byte = uint8_t(uint8_t(key[i % kKeyLength] + c) ^ p);
        if (byte == 0) break; // used as a string: it ends at its first zero
        out[written++] = char(byte);
    }
    out[written] = 0;
    STR_wipe(key, sizeof key);
    return written;
}
