// Simatic S7 values: read and write jobs of the S7 protocol posted over HTTP.
#include "comm/s7_values.h"

#include "comm/cgi.h"
#include "comm/controller_post.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Exchanges values with a Simatic S7 controller as binary jobs in HTTP posts. S7_readParams first
// takes the layout of one data block from the page's parameters and sizes the shared buffers;
// S7_readValues then fetches the wanted parts into g_data, notes in g_state how each byte fared,
// and decodes the points that lie in the block. S7_writeValue builds and posts a job for a single
// value, using the rack and slot from the same parameters, so it too depends on S7_readParams. The
// functions that parse addresses, build jobs and decode bytes work on their arguments alone.
struct BlockParams {
    int rack, slot, partSize, type, length, area, db, byte, bit, parts;
};
BlockParams g_block{};
std::vector<uint8_t> g_data;  // the block's bytes
std::vector<uint8_t> g_flags; // part blocks the page needs
// Per byte: how its part fared in this poll. Only bytes read are the controller's answer.
enum ByteState : uint8_t { kFailed, kRead, kNotAsked };
// Same length as g_data, index for index; S7_readValues refreshes both part by part.
std::vector<uint8_t> g_state;
std::atomic<uint16_t> g_reference{0};

// A missing parameter and one that is not a number both read as 0.
int paramInt(const char *name) {
    const char *v = HL_value(name);
    return v ? std::atoi(v) : 0;
}

// The integer of attribute field n (empty fields count), or -1 when missing.
int field(const char *text, int n) {
    // Steps over n semicolons: in "a;;5" field 1 is empty and field 2 is 5. Running out of
    // semicolons leaves text null, which ends the loop.
    for (int i = 0; i < n && text; i++) {
        text = std::strchr(text, ';');
        if (text) text++;
    }
    if (!text) return -1;
    while (*text == ' ') text++;
    // An empty field gives -1 like a missing one, so callers can tell it from a written 0.
    if (*text == ';' || !*text) return -1;
    return std::atoi(text);
}

// The width of one element in bits and the transport size code sent in a write's item head.
// Transport 0 marks a type that cannot be written.
struct TypeInfo {
    int bits, transport;
};
TypeInfo typeInfo(int type) {
    switch (type) {
    case 1: return {1, 3};
    case 2: return {8, 4};
    case 3: return {8, 9};
    case 4: return {16, 4};
    case 5: return {16, 5};
    case 6: return {32, 4};
    case 7: return {32, 5};
    case 8: return {32, 7};
    case 19: return {8, 9};
    case 9: case 10: case 11: case 12: case 14: return {0, 4};
    case 28: case 29: return {0, 9};
    default: return {0, 0};
    }
}

// Length field of a data item: bits for transport sizes 3, 4 and 5, else bytes.
int itemLength(int type, int count) {
    const TypeInfo t = typeInfo(type);
    const int bits = t.bits * count;
    // One element of type 4 gives 16, counted in bits; one of type 8 has 32 bits but transport 7,
    // so it gives 4, counted in bytes.
    if (t.transport == 3 || t.transport == 4 || t.transport == 5) return bits;
    return (bits + 7) / 8;
}

// High byte first, as the protocol wants it: 300 becomes 01 2C.
void put16(uint8_t *p, unsigned v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Fills the 24 bytes that read and write jobs share. It checks no ranges and no buffer size; both
// builders do that before they call it.
void putHeader(uint8_t *out, int function, int dataLength, int type, int count, int db, int bitAddress,
               uint16_t reference) {
    out[0] = 0x32;
    out[1] = 1;
    out[2] = out[3] = 0;
    put16(out + 4, reference);
    // The length of the parameter part, bytes 10 to 23.
    put16(out + 6, 14);
    put16(out + 8, unsigned(dataLength));
    out[10] = uint8_t(function);
    out[11] = 1;
    out[12] = 0x12;
    out[13] = 0x0A;
    // Ten bytes of the item description follow, 14 to 23.
    out[14] = 0x10;
    // Type 19 goes out as type 2, so its count is in bytes: the text plus its two length bytes.
    out[15] = uint8_t(type == 19 ? 2 : type);
    // For byte 100, bit 3 the bit address is 803, sent in three bytes as 00 03 23.
    put16(out + 16, unsigned(count));
    put16(out + 18, unsigned(db));
    out[20] = S7_AREA_DB;
    out[21] = uint8_t(bitAddress >> 16);
    out[22] = uint8_t(bitAddress >> 8);
    out[23] = uint8_t(bitAddress);
}

// Jobs are numbered from 1; after 65535 the number wraps to 0. The atomic counter keeps
// simultaneous callers from drawing the same number.
uint16_t nextReference() {
    return uint16_t(g_reference.fetch_add(1) + 1);
}

// Posts one job to "__S7Sys/<get|put>/bin/rs/<rack>/<slot>/sps7"; the status, with the reply.
int postJob(const char *host, const char *verb, const uint8_t *job, int length, int quiet, CTL_Post &p) {
    char prefix[400];
    ILR_pathPrefix(prefix, sizeof prefix);
    char path[96];
    std::snprintf(path, sizeof path, "__S7Sys/%s/bin/rs/%d/%d/sps7", verb, g_block.rack, g_block.slot);
    p.host = host;
    p.prefix = prefix;
    p.path = path;
    p.body = reinterpret_cast<const char *>(job);
    // The job is binary and contains zero bytes, so its length is passed along and not taken from
    // a terminator.
    p.length = length;
    p.contentType = "application/x-www-form-urlencoded";
    p.extraHeaders = "Pragma: no-cache\r\n";
    p.fresh = 1;
    p.quiet = quiet;
    return CTL_post(&p);
}

// Says why a read job brought no data. The controller's operators know these codes: 7010 a
// status other than 200 (with a text body, the body too) or bytes that are no reply, 7009 a body
// shorter than its Content-Length, 7011 (almost) nothing received.
void logFailedRead(int status, const CTL_Post &p) {
    constexpr int kLeastReply = 13; // "HTTP/1.1 200 " is the least a reply can begin with
    // Expects a failed read: the caller has already sorted out 200, so any positive status here is
    // an answer with another code.
    if (status > 0) {
        LOG_error(7010, "Failed to read values from server!\n %s\n", p.statusLine);
        if (p.textReply && p.reply && p.reply[0]) {
            char shown[200];
            STR_copy(shown, p.reply, sizeof shown);
            for (char *c = shown; *c; c++)
                if (static_cast<unsigned char>(*c) < ' ' && *c != '\n') *c = ' '; // the log keeps its lines
            LOG_error(7010, "Failed to read values from server!\n %s\n", shown);
        }
    } else if (status == HTTP_ERR_SHORT && p.announcedLength >= 0) {
        LOG_error(7009, "Failed to read values from server!\n Content-Length not reached\n", nullptr);
        LOG_printInt(0, " - Nr. of bytes read: %d\n", p.bodyReceived);
        LOG_printInt(0, " - Content-Length   : %d\n", p.announcedLength);
    } else if (p.received < kLeastReply) {
        LOG_error(7011, "Failed to read values from server!\n", nullptr);
        LOG_printStr(0, "%s", " unavailable data!\n");
    } else {
        LOG_error(7010, "Failed to read values from server!\n", nullptr);
        LOG_printStr(0, "%s", " invalid data!\n");
    }
}

// The bytes a value takes in the block: its type's width, a string's whole storage.
int valueBytes(const S7_Address &a) {
    switch (a.type) {
    case 4:
    case 5: return 2;
    case 6:
    case 7:
    case 8: return 4;
    // The count already includes the two length bytes, which S7_parseAddress added.
    case 19: return a.count;
    default: return 1;
    }
}

// Reads one part block into the block buffer; 1 when its bytes arrived.
int readPart(const char *host, int offset, int length) {
    uint8_t job[40];
    // Offsets are bytes, the job wants bits: block byte 10, bit 0 and offset 200 give (10 + 200) *
    // 8 = 1680.
    const int bitAddress = (g_block.byte + offset) * 8 + g_block.bit;
    // length goes out as the number of elements and is also the number of bytes expected back,
    // which agree for a block type of one byte per element.
    const int n = S7_buildReadJob(job, sizeof job, g_block.type, length, g_block.db, bitAddress, nextReference());
    if (n <= 0) {
        LOG_error(7001, "failed to create PDU in S7 readValues()\n", nullptr);
        return 0;
    }
    // Held until the function returns, so it covers both the post and the copying of the reply.
    CGI_Guard hold;
    CTL_Post p;
    const int status = postJob(host, "get", job, n, 0, p);
    if (status != 200) {
        logFailedRead(status, p);
        LOG_error(7001, "error during s7Targetrequest in S7 readValues()\n", nullptr);
        return 0;
    }
    const uint8_t *data = nullptr;
    int exact = 0;
    if (!S7_replyData(reinterpret_cast<const uint8_t *>(p.reply), p.replyLength, length, &data, &exact)) {
        LOG_error(7001, "error in s7Targetrequest in S7 readValues() returned bytes count not correct\n", nullptr);
        return 0;
    }
    // A head of unexpected length is only logged; the data is still used, since it was located
    // from the end of the reply.
    if (!exact)
        LOG_error(7001, "error in s7Targetrequest in S7 readValues() returned bytes s7offset not correct (not equal 18)\n",
                  nullptr);
    // S7_replyData has made sure that length bytes follow data, and S7_readValues cuts the last
    // part so that offset + length stays within the block.
    std::memcpy(g_data.data() + offset, data, size_t(length));
    return 1;
}

} // namespace

// ---- Pure parts ------------------------------------------------------------------------------------------

int S7_parseAddress(const char *attributes, S7_Address *out) {
    *out = S7_Address{};
    // Field 4 must be 1, otherwise the attributes are no S7 address and the caller leaves the
    // point alone.
    if (!attributes || field(attributes, 4) != 1) return 0;
    out->type = field(attributes, 6);
    // A missing or zero count means one element.
    out->count = std::max(field(attributes, 7), 1);
    out->area = field(attributes, 8);
    out->db = field(attributes, 9);
    out->byte = field(attributes, 10);
    // The bit counts for type 1 alone; other types start at bit 0 whatever the field says.
    out->bit = out->type == 1 ? std::max(field(attributes, 11), 0) : 0;
    // A string is stored behind two length bytes, so 20 characters occupy 22 bytes. Everything
    // later works with this larger count.
    if (out->type == 19) out->count += 2;
    // A missing type, block or byte came back as -1 and is refused here. The area is not tested;
    // S7_readValues compares it itself.
    if (out->type < 0 || out->db < 0 || out->byte < 0 || out->count > 65535 || out->bit > 7) return 0;
    out->valid = 1;
    return 1;
}

int S7_buildReadJob(uint8_t *out, int size, int type, int count, int db, int bitAddress, uint16_t reference) {
    // The limits are the widths of the header's fields: 16 bits for count and block number, 24 for
    // the bit address.
    if (!out || size < S7_READ_JOB_SIZE || count <= 0 || count > 65535 || db < 0 || db > 65535 || bitAddress < 0 ||
        bitAddress > 0xFFFFFF)
        return 0;
    // A read carries no data behind the header, hence data length 0.
    putHeader(out, 4, 0, type, count, db, bitAddress, reference);
    return S7_READ_JOB_SIZE;
}

int S7_buildWriteJob(uint8_t *out, int size, const S7_Address *a, const char *value, uint16_t reference) {
    if (!out || !a || !a->valid || size < S7_READ_JOB_SIZE + 4) return 0;
    const TypeInfo t = typeInfo(a->type);
    if (t.transport == 0) return 0; // a type outside the table writes nothing
    if (!value) value = "";
    uint8_t item[S7_WRITE_JOB_SIZE];
    // The value's bytes start after the item head of four: marker, transport code and a 16-bit
    // length.
    int n = 4;
    item[0] = 0xFF;
    item[1] = uint8_t(t.transport);
    put16(item + 2, unsigned(itemLength(a->type, a->count)));
    // Read both ways because long may have 32 bits: strtol would cut "4000000000" to 2147483647,
    // while strtoul keeps its bits. A leading minus selects the signed result.
    const unsigned long number = std::strtoul(value, nullptr, 10);
    const long signedNumber = std::strtol(value, nullptr, 10);
    switch (a->type) {
    // Only the first character decides: "0" clears the bit, anything else sets it, an empty text
    // included.
    case 1: item[n++] = value[0] == '0' ? 0 : 1; break;
    case 2: case 3: item[n++] = uint8_t(value[0] == '-' ? signedNumber : long(number)); break;
    case 4: case 5: {
        const unsigned v = unsigned(value[0] == '-' ? signedNumber : long(number));
        item[n++] = uint8_t(v >> 8);
        item[n++] = uint8_t(v);
        break;
    }
    case 6: case 7: case 8: {
        if (a->count != 1) break;
        uint32_t v;
        if (a->type == 8) {
            // Text that is no number leaves f at 0.
            float f = 0;
            std::sscanf(value, "%f", &f);
            // The bits of the float are sent, not a rounded integer: 1.5 becomes 3F C0 00 00.
            std::memcpy(&v, &f, 4);
        } else {
            v = uint32_t(value[0] == '-' ? signedNumber : long(number));
        }
        for (int i = 3; i >= 0; i--) item[n++] = uint8_t(v >> (8 * i));
        break;
    }
    case 19: {
        const int maximum = a->count - 2;
        // The job buffer bounds the string: 255 - 24 header - 4 item head - 2 length bytes.
        if (maximum < 0 || maximum > S7_WRITE_JOB_SIZE - S7_READ_JOB_SIZE - 6) return 0;
        // A longer text is cut to the declared maximum without an error.
        const int actual = std::min(int(std::strlen(value)), maximum);
        item[n++] = uint8_t(maximum);
        item[n++] = uint8_t(actual);
        std::memset(item + n, '0', size_t(maximum));
        std::memcpy(item + n, value, size_t(actual));
        // The whole storage is sent, not just the text: "abc" in a string of 5 gives the length
        // bytes 5 and 3 and then five bytes, matching the item length of 7.
        n += maximum;
        break;
    }
    default: break; // further types send the item head alone
    }
    // The check at the top covered only the header and item head; now the size of the value is
    // known too. The block number is tested because S7_parseAddress sets it no upper limit.
    if (S7_READ_JOB_SIZE + n > size || a->db > 65535) return 0;
    const int bitAddress = a->byte * 8 + a->bit;
    if (bitAddress > 0xFFFFFF) return 0;
    // The header comes last because it needs n, the item head plus the value's bytes.
    putHeader(out, 5, n, a->type, a->count, a->db, bitAddress, reference);
    std::memcpy(out + S7_READ_JOB_SIZE, item, size_t(n));
    return S7_READ_JOB_SIZE + n;
}

// b points at the value's first byte and available counts the bytes from there to the end of the
// block. On 0 the caller gets no usable text; nothing beyond available is read.
int S7_decode(const S7_Address *a, const uint8_t *b, int available, char *out, int size) {
    if (!a || !b || !out || size <= 0 || available <= 0) return 0;
    out[0] = 0;
    auto need = [&](int n) { return available >= n; };
    switch (a->type) {
    case 1:
        if (!need(1)) return 0;
        // With bit 3, the byte 08 gives "1" and the byte 04 gives "0".
        std::snprintf(out, size_t(size), "%s", (b[0] >> a->bit) & 1 ? "1" : "0");
        return 1;
    case 2:
    case 3:
        // Arrays have no text form: a count other than 1 gives 0 and S7_readValues skips the
        // point.
        if (a->count != 1 || !need(1)) return 0;
        std::snprintf(out, size_t(size), "%u", unsigned(b[0]));
        return 1;
    case 4:
    case 5: {
        if (a->count != 1 || !need(2)) return 0;
        // The bytes FF FB read as 65531 for type 4 and as -5 for type 5.
        const uint16_t v = uint16_t(b[0] << 8 | b[1]);
        if (a->type == 4)
            std::snprintf(out, size_t(size), "%u", unsigned(v));
        else
            std::snprintf(out, size_t(size), "%d", int(int16_t(v)));
        return 1;
    }
    case 6:
    case 7:
    case 8: {
        if (a->count != 1 || !need(4)) return 0;
        const uint32_t v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        if (a->type == 6) {
            std::snprintf(out, size_t(size), "%u", unsigned(v));
        } else if (a->type == 7) {
            std::snprintf(out, size_t(size), "%d", int(int32_t(v)));
        } else {
            float f;
            // The four bytes are the float's own bits, so they are copied and not converted; %g
            // then shows up to six significant digits.
            std::memcpy(&f, &v, 4);
            std::snprintf(out, size_t(size), "%g", double(f));
        }
        return 1;
    }
    case 19: {
        if (!need(2)) return 0;
        // The actual length is bounded by the maximum, the block's end and the value buffer.
        int n = std::min({int(b[1]), int(b[0]), available - 2, size - 1});
        std::memcpy(out, b + 2, size_t(n));
        out[n] = 0;
        return 1;
    }
    default:
        return 0;
    }
}

// Finds the data from the end, so a head of another length does not shift it: a reply of 218 bytes
// to a part of 200 has its data at offset 18. data points into reply and lasts only as long as
// that buffer.
int S7_replyData(const uint8_t *reply, int length, int partLength, const uint8_t **data, int *exact) {
    if (!reply || length < partLength || partLength <= 0) return 0;
    *data = reply + (length - partLength);
    if (exact) *exact = length == partLength + S7_REPLY_HEAD;
    return 1;
}

// ---- Engine ------------------------------------------------------------------------------------------------

void S7_readParams() {
    g_block = BlockParams{};
    g_block.rack = paramInt("RACK");
    g_block.slot = paramInt("SLOT");
    g_block.partSize = paramInt("ONBLOCKREAD_PARTBLOCKSIZE");
    g_block.type = paramInt("ONBLOCKREADS7VARIABLETYPE0");
    g_block.length = std::clamp(paramInt("ONBLOCKREADS7REPFACTOR0"), 0, 65535);
    g_block.area = paramInt("ONBLOCKREADS7VARIABLEMEMAREA0");
    g_block.db = paramInt("ONBLOCKREADS7VARIABLESUBAREA0");
    g_block.byte = paramInt("ONBLOCKREADS7VARIABLEBYTEADRESS0");
    g_block.bit = paramInt("ONBLOCKREADS7VARIABLEBITADRESS0");
    g_block.parts = std::clamp(paramInt("ONBLOCKREADNBROFPARTBLOCKS"), 0, 65535);
    // This also keeps the loop in S7_readValues moving, which advances by partSize. If the length
    // is 0 as well, that function returns before its loop.
    if (g_block.partSize <= 0) g_block.partSize = g_block.length; // one part holds the block
    g_data.assign(size_t(g_block.length), 0);
    // Until the first poll no byte counts as read.
    g_state.assign(size_t(g_block.length), kFailed);
    g_flags.assign(size_t(g_block.parts), 0);
    for (int i = 0; i < g_block.parts; i++) {
        char name[48];
        std::snprintf(name, sizeof name, "PPOINONBLOCKREADPARTBLOCK_%d", i);
        const char *v = HL_value(name);
        // A parameter that is missing or other than "YES" leaves the part out of the poll.
        g_flags[size_t(i)] = v && STR_equal(v, "YES");
    }
}

int S7_readValues(const char *host, SLIST_List *list) {
    // Without a block there is nothing to fetch, which is no failure.
    if (g_data.empty()) return 1;
    const int total = g_block.length;
    // A block of 500 bytes in parts of 200 is read at 0, 200 and 400, the last part with 100
    // bytes.
    for (int part = 0, offset = 0; offset < total; part++, offset += g_block.partSize) {
        const int length = std::min(g_block.partSize, total - offset);
        // Bytes of the previous poll are cleared first, so a part that fails or is not asked for
        // holds no old values.
        std::memset(g_data.data() + offset, 0, size_t(length));
        const bool wanted = part < int(g_flags.size()) && g_flags[size_t(part)];
        // A part that failed leaves its values unknown: they read "Not available", never zero.
        const ByteState state = !wanted ? kNotAsked : readPart(host, offset, length) ? kRead : kFailed;
        std::memset(g_state.data() + offset, state, size_t(length));
    }
    for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) {
        ProcessPoint *p = PPO_ofNode(n);
        if (!p || !p->entry) continue;
        S7_Address a;
        if (!S7_parseAddress(p->entry->attributes, &a) || a.area != S7_AREA_DB || a.db != g_block.db) continue;
        // Position within the block: byte 120 in a block that starts at byte 100 is index 20.
        const int at = a.byte - g_block.byte;
        if (at < 0 || at >= total) continue; // outside the block: not read
        // The value's bytes fared as the worst of them: a value that ends in a part that failed is
        // as unknown as one that begins there.
        const int end = std::min(total, at + valueBytes(a));
        ByteState state = kRead;
        // A failed byte settles the matter and ends the loop; a byte not asked for outranks one
        // that was read.
        for (int i = at; i < end && state != kFailed; i++)
            if (g_state[size_t(i)] != kRead) state = ByteState(g_state[size_t(i)]);
        char text[PPO_VALUE_SIZE];
        if (state == kFailed)
            STR_copy(text, "Not available", sizeof text);
        else if (!S7_decode(&a, g_data.data() + at, total - at, text, sizeof text))
            continue;
        // Shown as before; only bytes the controller sent answer the point.
        if (state == kRead)
            PPO_storeValue(p, nullptr, text);
        else
            PPO_storeUnanswered(p, nullptr, text);
    }
    // Failed parts do not change the result; they show in the points and in the log.
    return 1;
}

int S7_writeValue(const char *host, const char *name, const char *value) {
    ProcessPoint *p = name ? PPO_get(name) : nullptr;
    // A point without an entry of its own, or a name with no point at all, is looked up by name,
    // so values that are not in the process-point list can be written too.
    const TcrEntry *entry = p && p->entry ? p->entry : (name ? TCR_findForPpo(name) : nullptr);
    S7_Address a;
    if (!entry || !S7_parseAddress(entry->attributes, &a)) return 0;
    uint8_t job[S7_WRITE_JOB_SIZE];
    const int n = S7_buildWriteJob(job, sizeof job, &a, value, nextReference());
    // No job is built for a type outside the table, a string too long for the buffer or an address
    // out of range; nothing is posted then.
    if (n <= 0) {
        LOG_printStr(0, "S7: the value of %s cannot be written\n", name);
        return 0;
    }
    CGI_Guard hold;
    CTL_Post post;
    const int status = postJob(host, "put", job, n, 1, post);
    if (status != 200) LOG_errorInt(7010, "S7: write failed (%d)\n", status);
    return status == 200 ? 1 : 0; // the transport's result is the write's
}
