// The value front ends of the own CGI programs: ordering the page's values in parts, reading
// the parts back into the process points, writing one value, and the small senders of the alarm
// and trend views and of page actions.
#include "codesys/cds2_client.h"
#include "comm/cgi.h"

#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/opc_xml.h"
#include "comm/plc_page.h"
#include "comm/s7_values.h"
#include "comm/udp_discovery.h"
#include "comm/wago.h"
#include "comm/webfactory.h"
#include "comm/target.h"
#include "engine/engine_close.h"
#include "engine/main_loop.h"
#include "foundation/charsets.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int CGI_encodingUtf8 = 0;

namespace {

std::atomic<int> g_orderLimit{CGI_ORDER_LIMIT_DEFAULT};
std::atomic<int> g_parts{0};
std::atomic<int> g_postedOrders{0};

constexpr int kAddressSize = 128;

// The controller address of a point, encoded for a request path; "" when it does not fit.
std::string encodedAddress(const ProcessPoint *p) {
    char work[kAddressSize * 3 + 4];
    STR_copy(work, PPO_toAddress(p->name), kAddressSize);
    if (URL_encodeComponent(work, sizeof work) < 0) return "";
    return work;
}

// "name_<part>+dummy+<period>": the head of every order part.
std::string partHead(const char *order, int part, unsigned period) {
    std::string name(order ? order : "");
    name = name.substr(0, name.find('+'));
    char tail[48];
    std::snprintf(tail, sizeof tail, "_%d+dummy+%u", part, period);
    return name + tail;
}

// Sends one order part (GET, or posted); 1 when the server acknowledged it with "Done.".
int sendOrderPart(const char *host, std::string &part, char *reply, int size, bool posted) {
    char local[256];
    if (!reply || size <= 0) {
        reply = local;
        size = sizeof local;
    }
    int ok;
    if (posted) {
        part += "\n";
        ok = CGI_request(host, CGI_ORDER_POST, part.c_str(), reply, size);
    } else {
        ok = CGI_request(host, CGI_ORDER, part.c_str(), reply, size);
    }
    if (ok && CGI_lastStatus() == 200 && std::strncmp(reply, "Done.", 5) == 0) return 1;
    LOG_printStr(0, "orderValues() failed!\n%s\n", reply);
    return 0;
}

bool hasName(const PpoNode *n) {
    const ProcessPoint *p = n ? PPO_ofNode(n) : nullptr;
    return p && p->name && p->name[0];
}

// The name of the order's part: "<list name>_<part>".
std::string partName(const char *listName, int part) {
    char name[160];
    const size_t keep = std::strlen(listName ? listName : "");
    std::snprintf(name, sizeof name, "%.*s_%d", int(std::min<size_t>(keep, 140)), listName ? listName : "", part);
    return name;
}

// Reads one part over HTTP and keeps its body; false when it did not come with status 200.
bool fetchPart(const char *host, const char *listName, char *buffer, int size, std::string *body) {
    CGI_Guard hold; // the reply stays in the shared buffer until it is copied
    if (!CGI_request(host, CGI_READ_FILE, listName, buffer, size) || CGI_lastStatus() != 200) return false;
    if (const char *b = CGI_lastBody())
        body->assign(b, size_t(CGI_lastBodyLength()));
    else
        body->assign(buffer ? buffer : "");
    return true;
}

// Stores one part's reply from the list position on. A part whose reply stores no value while
// its list has points fails: the controller forgot the order (a restart), and the old values
// must not pass for current ones; the failure makes the next refresh order again.
int storePart(const char *body, int length, PpoNode **position) {
    const bool expected = *position != nullptr;
    const int stored = CGI_parseReply(body, length, position);
    return stored > 0 || !expected ? 1 : 0;
}

// Reads one part and stores its values from the list position on.
int CGI_readFileCgi(const char *host, const char *listName, PpoNode **position, char *buffer, int size) {
    int result;
    if (ILR_udpVersion() > 0) {
        // The server offers the UDP transport: the part comes as datagrams.
        CGI_Guard hold;
        if (!buffer || !CGI_readFile(host ? host : HTTP_targetAddress(), listName, buffer, size)) return 0;
        result = storePart(buffer, int(std::strlen(buffer)), position);
    } else {
        std::string body;
        if (!fetchPart(host, listName, buffer, size, &body)) return 0;
        result = storePart(body.data(), int(body.size()), position);
    }
    if (buffer && size > 0) buffer[0] = 0;
    return result;
}

// The order's parts, each as it is sent: within the order limit (posted parts within theirs),
// the points whose address never fits left out.
std::vector<std::string> orderParts(const char *order, SLIST_List *list, unsigned period, bool posted) {
    // Parts stay within the order buffer whatever the start page asks for.
    const int limit = posted ? CGI_POSTED_PART_LIMIT : std::min(g_orderLimit.load(), CGI_ORDER_LIMIT_MAX);
    std::vector<std::string> parts;
    int part = 0;
    std::string text = partHead(order, part, period);
    for (PpoNode *n = list->head; n; n = n->next) {
        if (!hasName(n)) continue;
        std::string address = encodedAddress(PPO_ofNode(n));
        if (address.empty()) continue;
        const size_t n1 = address.size();
        const bool full = posted ? text.size() + n1 + 2 >= size_t(limit) : text.size() + n1 + 1 >= size_t(limit);
        if (full) {
            parts.push_back(std::move(text));
            text = partHead(order, ++part, period);
            if (text.size() + n1 + 2 >= size_t(CGI_POSTED_PART_LIMIT)) continue; // can never fit
        }
        text += "+";
        text += address;
    }
    parts.push_back(std::move(text));
    return parts;
}

} // namespace

// ---- Ordering and reading ----------------------------------------------------------------------------

int CGI_orderValues(const char *host, const char *order, char *reply, int size, SLIST_List *list) {
    g_parts.store(0);
    if (!list) return 0;
    const bool posted = g_postedOrders.load() != 0;
    std::vector<std::string> parts = orderParts(order, list, VM_getPeriod(), posted);
    for (std::string &part : parts)
        if (!sendOrderPart(host, part, reply, size, posted)) return 0;
    g_parts.store(int(parts.size()));
    return 1;
}

int PPO_orderValues(const char *host, const char *order, char *reply, int size, SLIST_List *list) {
    switch (TargetType) {
    case TT_OWN_CGI:
        CGI_clearLastBody();
        return CGI_orderValues(host, order, reply, size, list);
    case TT_WEBFACTORY:
        return WF_connect(host);
    case TT_WAGO:
        return WAGO_orderValues(host, order, list);
    default:
        return 1; // no ordering
    }
}

int CGI_readAllParts(const char *host, char *listName, char *buffer, int size, SLIST_List *list) {
    if (!listName || !list) return 0;
    PpoNode *position = list->head;
    int result = 0;
    const int parts = g_parts.load();
    for (int part = 0; part < parts; part++) {
        result = CGI_readFileCgi(host, partName(listName, part).c_str(), &position, buffer, size);
        if (!result) break;
    }
    return result;
}

// ---- A poll made apart from the page ---------------------------------------------------------------

void CGI_buildPoll(CGI_Poll *poll, const char *host, const char *order, const char *listName, SLIST_List *list) {
    poll->host = host ? host : "";
    poll->posted = g_postedOrders.load() != 0;
    poll->order.clear();
    poll->reads.clear();
    int parts = g_parts.load();
    if (order) {
        poll->order = orderParts(order, list, VM_getPeriod(), poll->posted);
        parts = int(poll->order.size());
    }
    for (int part = 0; part < parts; part++) poll->reads.push_back(partName(listName, part));
}

void CGI_sendPoll(CGI_Poll *poll) {
    // The client is held request by request: the engine thread's own requests (an alarm list's,
    // a write) wait for one answer, not for the whole poll.
    const char *host = poll->host.c_str();
    poll->ordered = 0;
    poll->replies.clear();
    HTTP_lastResponse()->status = 0;
    CGI_clearLastBody();
    char reply[256];
    for (std::string &part : poll->order)
        if (!sendOrderPart(host, part, reply, sizeof reply, poll->posted)) {
            poll->status = HTTP_lastResponse()->status;
            return;
        }
    poll->ordered = 1;
    if (!poll->order.empty()) HTTP_lastResponse()->status = 0;
    for (const std::string &name : poll->reads) {
        std::string body;
        if (!fetchPart(host, name.c_str(), reply, sizeof reply, &body)) break;
        poll->replies.push_back(std::move(body));
    }
    poll->status = HTTP_lastResponse()->status;
}

int CGI_storePoll(const CGI_Poll *poll, SLIST_List *list) {
    if (!poll->ordered || !list) return 0;
    if (!poll->order.empty()) g_parts.store(int(poll->order.size()));
    // As a read of the parts in turn: the values of those that came, up to the first that failed.
    PpoNode *position = list->head;
    int result = 0;
    for (const std::string &body : poll->replies) {
        result = storePart(body.data(), int(body.size()), &position);
        if (!result) return 0;
    }
    return poll->replies.size() == poll->reads.size() ? result : 0;
}

int PPO_readValues(const char *host, const char *listName, char *buffer, int size, SLIST_List *list) {
    if (!host) host = HTTP_targetAddress();
    switch (TargetType) {
    case TT_OWN_CGI: {
        CGI_clearLastBody();
        char name[160];
        STR_copy(name, listName ? listName : "", sizeof name);
        return CGI_readAllParts(host, name, buffer, size, list);
    }
    case TT_WEBFACTORY:
        return WF_readValues(host, list);
    case TT_OPC_XML_DA:
        return OPCXML_readAll(host, list);
    case TT_WAGO:
        return WAGO_readAllParts(host, listName, list);
    case TT_SIMATIC_S7:
        return S7_readValues(host, list);
    case TT_TBOX: {
        // The T-Box answers its value file (the start page's "TBOXPPOFileName") with every value
        // as a "name=value" line; without such a file there is nothing to read.
        const char *file = TBOX_fileName();
        if (!file || !*file) return 0;
        char path[260];
        STR_copy(path, file, sizeof path);
        CGI_Guard hold; // the reply stays in the shared buffer until it is parsed
        if (!CGI_request(host, CGI_RAW_QUERY, path, buffer, size) || CGI_lastStatus() != 200) return 0;
        const char *body = CGI_lastBody();
        TBOX_loadValues(body ? body : buffer);
        if (buffer && size > 0) buffer[0] = 0;
        return 1;
    }
    default:
        return 1;
    }
}

int CGI_parseReply(const char *text, int length, PpoNode **position) {
    if (!text || !position || length <= 0) return 0;
    const char *p = text;
    const char *end = text + length;
    int count = 0;
    static thread_local char value[PPO_VALUE_SIZE];
    while (*position && p < end) {
        PpoNode *node = *position;
        ProcessPoint *entry = PPO_ofNode(node);
        if (!entry || !entry->name || !entry->name[0]) {
            *position = node->next;
            continue;
        }
        const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)));
        if (!eq) break;
        const char *lineEnd = static_cast<const char *>(std::memchr(eq, '\n', size_t(end - eq)));
        const char *valueEnd = lineEnd ? lineEnd : end;
        std::string name(p, size_t(eq - p));
        name = name.c_str(); // a name never holds a NUL byte
        ProcessPoint *record = entry;
        if (name != PPO_toAddress(entry->name)) {
            record = PPO_get(name.c_str());
            if (!record && QP_Settings.debug_level > 1) {
                LOG_printStr(0, "ReadFile: Variable missmatch [%s] <->", PPO_toAddress(entry->name));
                LOG_printStr(0, " [%s]\n", name.c_str());
            }
        }
        const size_t n = size_t(valueEnd - (eq + 1));
        if (record && n < PPO_VALUE_SIZE) {
            std::memcpy(value, eq + 1, n);
            value[n] = 0;
            // Values that may hold NUL bytes keep them as byte 0x01.
            const bool binary = name.size() >= 2 && name.compare(name.size() - 2, 2, ",n") == 0;
            if (binary)
                for (size_t i = 0; i < n; i++)
                    if (value[i] == 0) value[i] = '\x01';
            URL_decodePercent(value);
            PPO_storeValue(record, name.c_str(), value);
            count++;
        }
        if (record == entry) *position = node->next;
        if (!lineEnd) break;
        p = lineEnd + 1;
    }
    return count;
}

// ---- Writing -------------------------------------------------------------------------------------------

int CGI_writeValue(const char *host, const char *name, char *value, int size) {
    if (!name || !value || size <= 0) return 0;
    if (!CGI_encodingUtf8) {
        // Windows-1252 on the wire; without a code-page table the text goes as it is.
        char converted[PPO_VALUE_SIZE];
        if (CS_fromUtf8(converted, value, sizeof converted) > 0) STR_copy(value, converted, size);
    }
    char address[kAddressSize];
    STR_copy(address, PPO_toAddress(name), sizeof address);
    ProcessPoint *record = PPO_get(name);
    int type = TargetType;
    if (type == TT_ITEM_LISTS && ILR_state()->serverVersion <= 256) type = TT_OWN_CGI;
    switch (type) {
    case TT_OWN_CGI: {
        char encoded[PPO_VALUE_SIZE * 3];
        STR_copy(encoded, value, sizeof encoded);
        if (URL_encodeComponent(encoded, sizeof encoded) < 0) return 0;
        char reply[256];
        STR_copy(reply, encoded, sizeof reply);
        CGI_Guard hold;
        const HTTP_Rounds before = HTTP_threadRounds();
        int ok = CGI_request(host, CGI_WRITE_VALUE, address, reply, sizeof reply);
        // The controller confirms a write with "Done."; anything else is a refused write.
        if (ok && (CGI_lastStatus() != 200 || std::strncmp(reply, "Done.", 5) != 0)) ok = 0;
        // One sent and not answered did not fail: the caller tells it as what it is.
        if (!ok && ENG_replyOf(before) != ENG_Reply::Unanswered) LOG_error(0, "WriteVal failed !\n", nullptr);
        return ok;
    }
    case TT_TBOX: {
        char encoded[PPO_VALUE_SIZE * 3];
        STR_copy(encoded, value, sizeof encoded);
        if (URL_encodeComponent(encoded, sizeof encoded) < 0) return 0;
        return TBOX_writeValue(host, name, encoded, sizeof encoded); // to the symbol's write address
    }
    case TT_ITEM_LISTS: {
        const bool words = record && (record->kind == VK_MW_STRING || (VendorCode == VC_WAGO && record->kind == VK_STRING));
        return ILR_writeValues(host, address, value, words ? record : nullptr);
    }
    case TT_SERVICE_ITEM_LISTS:
        return ILR_writeWebService(host, address, value);
    case TT_WEBFACTORY:
        return WF_writeValue(host, address, value);
    case TT_OPC_XML_DA:
        return OPCXML_write(host, name, address, value);
    case TT_WAGO:
        return WAGO_writeValue(host, name, value);
    case TT_SIMATIC_S7:
        return S7_writeValue(host, name, value);
    case TT_PLC_VALUE_PAGE:
        return PSC_writeValue(host, address, value);
    case TT_CODESYS_V2:
        // "QP_CDS_" names are the WebVisu's commands, not variables.
        return CDS_writeValue(host, STR_startsWith("QP_CDS_", name) ? name : address, value);
    default:
        return 1;
    }
}

int CGI_readValue(const char *host, const char *name, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int ok = CGI_request(host, CGI_READ_VALUE, name ? PPO_toAddress(name) : "", buffer, size);
    if (ok && !CGI_encodingUtf8) {
        char converted[256];
        CS_toUtf8(converted, buffer, sizeof converted);
        STR_copy(buffer, converted, size);
    }
    return ok;
}

int CGI_sendByMethod(const char *host, const char *method, char *command, int size) {
    return CGI_request(host, STR_equal(method, "POST") ? CGI_RAW_POST : CGI_RAW, nullptr, command, size);
}

int CGI_sendLocal(const char *method, const char *command) {
    if (!method || !*method) method = "GET";
    const bool post = STR_startsWith("POST", method);
    if (!post && !STR_equal(method, "GET") && !STR_equal(method, "HEAD")) return 0;
    if (PPO_accessMode() == VAM_HOST) {
        LOG_printStr(0, "Failed to send CGI: \"%s\", on local HMI!\n", command ? command : "");
        return 0;
    }
    if (QP_Settings.debug_level != 0 && command && !std::strstr(command, "pwd=") && !std::strstr(command, "password="))
        LOG_printStr(0, "CGI: \"%s\"\n", command);
    // The second HTTP path is not part of this build: the command goes through the own client.
    char buffer[1024];
    STR_copy(buffer, command ? command : "", sizeof buffer);
    int ok = CGI_request(nullptr, post ? CGI_RAW_POST : CGI_RAW, nullptr, buffer, sizeof buffer);
    if (!ok) {
        char shown[512];
        LOG_redactUrl(command ? command : "", shown, sizeof shown);
        char line[700];
        std::snprintf(line, sizeof line, "Error %d, failed to send CGI (%.80s)%s [%s]\n", CGI_lastStatus(), method, "",
                      shown);
        LOG_printStr(0, "%s", line);
    }
    return ok;
}

// ---- Alarm and trend requests ---------------------------------------------------------------------------

namespace {

// The error code of a reply that begins with '-' and a digit, else 0.
int replyCode(const char *reply) {
    if (reply && reply[0] == '-' && reply[1] >= '0' && reply[1] <= '9') return std::atoi(reply);
    return 0;
}

} // namespace

int CGI_alarm(int mode, const char *query, char *reply, int size) {
    if (mode == 2) return CGI_alarm2(query, reply, size) == 0 ? 1 : 0;
    int ok = CGI_request(nullptr, CGI_ALARM, query, reply, size);
    if (!ok) LOG_printStr(0, "cgi-bin/alarm.exe?%s failed !\n", query ? query : "");
    return ok;
}

int CGI_alarm2(const char *query, char *reply, int size) {
    if (!CGI_request(nullptr, CGI_ALARM2, query, reply, size)) {
        LOG_error(-1, "cgi-bin/alarm2.exe?%s failed !\n", query ? query : "");
        return -1;
    }
    int code = replyCode(reply);
    if (code != 0 && code != -1335) LOG_error(code, "cgi-bin/alarm2.exe?%s failed !\n", query ? query : "");
    return code;
}

int CGI_trend(const char *query, char *reply, int size) {
    if (reply && size > 0) reply[0] = 0;
    int code = CGI_request(nullptr, CGI_TREND, query, reply, size) ? replyCode(reply) : -1;
    if (code != 0) {
        LOG_printStr(0, "TR-Error: %s\n", reply ? reply : "");
        LOG_printStr(0, " in /cgi-bin/trend.exe?%s\n", query ? query : "");
    }
    return code;
}

// ---- Parameters and state -------------------------------------------------------------------------------

void CGI_readParams() {
    g_parts.store(0);
    int limit = CGI_ORDER_LIMIT_DEFAULT;
    char v[HL_VALUE_SIZE];
    if (HL_mapName("cgiOrderListMaxSize", v) && *v) {
        char *end = nullptr;
        unsigned long n = std::strtoul(v, &end, 10);
        if (end != v) limit = int(std::min<unsigned long>(std::max<unsigned long>(n, CGI_ORDER_LIMIT_MIN), CGI_ORDER_LIMIT_MAX));
    }
    g_orderLimit.store(limit);
    CGI_encodingUtf8 = HL_mapName("EncodingPPO", v) && STR_equalNoCase(v, "utf-8") ? 1 : 0;
}

void CGI_setPostedOrders(int on) {
    g_postedOrders.store(on ? 1 : 0);
}

void CGI_resetReadLog() {
    HTTP_resetRequestLogCount();
}

// Replies of this client arrive in the request that asked for them: nothing is left pending.
void CGI_clearAsyncState() {}
