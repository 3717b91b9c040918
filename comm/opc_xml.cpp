// OPC XML-DA 1.0 client: Read and Write envelopes, the service probe, replies and SOAP faults.
#include "comm/opc_xml.h"

#include "comm/cgi.h"
#include "comm/controller_post.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/start_page.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "foundation/xml_reader.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Serves twice: as the default namespace of the request bodies, and as the front part of the
// SOAPAction header, where the action name is appended directly. The trailing slash therefore has
// to stay.
constexpr const char *kNamespace = "http://opcfoundation.org/webservices/XMLDA/1.0/";
constexpr const char *kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
constexpr const char *kEnvelopeEnd = "</soap:Body></soap:Envelope>\r\n";
constexpr const char *kReadTitle = "OPC XML: Failed to read values from target!\n";
constexpr const char *kWriteTitle = "OPC XML: Write value failed!\n";

char g_host[256];
// Kept without a leading '/', like the other request paths.
char g_servicePath[40];
char g_plcName[40];
// 1 once the probe got a 200. A later failed post does not clear it; only OPC_readParams does, and
// then the next post probes again.
std::atomic<int> g_connected{0};
// Reason of the last failure: 1 probe without an answer, 2 connect or send failed, 3 no reply, 4
// an HTTP status other than 200. A good post sets it back to 0.
std::atomic<int> g_failState{0};
// One-shot permission to replace value types already learned; see takeType.
std::atomic<int> g_takeTypes{0};

// The page is a converted CODESYS V2 visualisation.
bool codesysV2() {
    return QP_Settings.codesysGeneration == 2;
}

// Text between open and the next close after from; npos when missing.
size_t findAny(std::string_view s, size_t from, std::initializer_list<const char *> keys, size_t *keyLength) {
    size_t best = std::string_view::npos;
    // The earliest match wins, whatever the order of the keys. npos is the largest size_t, so a
    // missing key can never replace a found one, and keyLength is written only on a hit.
    for (const char *k : keys) {
        size_t at = s.find(k, from);
        if (at < best) {
            best = at;
            if (keyLength) *keyLength = std::strlen(k);
        }
    }
    return best;
}

void noteSuccess() {
    // The exchange reads and clears the state in one step, so the recovery text appears once per
    // failure period and not after each good request.
    if (g_failState.exchange(0) != 0) LOG_printStr(1, "%s", " OPC XML: Is running again\n");
}

// The xsd type of a symbol's format name.
const char *typeOfFormat(const char *format) {
    // The prefix is the first argument. Formats that match neither prefix pass through unchanged,
    // which lets a type learned from a reply, such as "int", be sent back as it came.
    if (STR_startsWith("FLT2DEC", format)) return "float";
    if (STR_startsWith("DEC", format)) return "int";
    return format;
}

// A failed post on a CODESYS V2 page: the title and the host it was sent to.
void failedFrom(const char *title, const char *host) {
    const std::string message = std::string(title) + " from \"" + (host ? host : "") + "\"\n";
    LOG_error(0, "%s", message.c_str());
}

const char *hostOf(const char *host) {
    return g_host[0] ? g_host : host;
}

// Posts an envelope; 1 with the reply when the service answered 200.
int post(const char *action, const char *host, const std::string &request, CTL_Post &p, const char *title) {
    // From here on the configured host replaces the caller's, so the log texts name the host
    // really contacted.
    host = hostOf(host);
    char prefix[400];
    ILR_pathPrefix(prefix, sizeof prefix);
    if (codesysV2()) {
        // The WebVisu's OPC server is reached through the platform path alone.
        if (!(QP_Settings.mfc_http_en & 2)) {
            failedFrom(title, host);
            return 0;
        }
        p.platform = 1;
        // An empty prefix keeps page or portal path parts out of the platform request. This branch
        // also skips the probe, so g_connected plays no part on these pages.
        prefix[0] = 0;
    } else if (!g_connected.load()) {
        // Until one probe has answered 200, each request first tests the service path and gives up
        // when that fails, so no envelope goes to a service that is not there.
        CTL_Post probe;
        probe.host = host;
        probe.prefix = prefix;
        probe.path = g_servicePath;
        probe.method = 1;
        probe.fresh = 1;
        probe.extraHeaders = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
        const int status = CTL_post(&probe);
        if (status == 200) {
            g_connected.store(1);
        } else {
            if (status > 0)
                LOG_errorInt(0, "OPC XML: Failed to connect on target!\n HTTP code: %d\n", status);
            else
                LOG_error(0, "OPC XML: Failed to connect on target!\n No response from \"%s\"\n", host ? host : "");
            g_failState.store(status > 0 ? 4 : 1);
            return 0;
        }
    }
    const std::string soapAction = std::string("\"") + kNamespace + action + "\"";
    p.host = host;
    // prefix and soapAction are locals of this function and the body belongs to the caller's
    // string. After the return p is good for reading the reply, not for posting again.
    p.prefix = prefix;
    p.path = g_servicePath;
    p.body = request.data();
    p.length = int(request.size());
    p.contentType = "text/xml; charset=utf-8";
    p.soapAction = soapAction.c_str();
    p.extraHeaders = "Accept-Language: *\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n";
    // Writes are marked quiet, which also keeps their envelope out of the debug output below.
    p.quiet = std::strcmp(action, "Write") == 0;
    if (QP_Settings.debug_level > 1 && !p.quiet) {
        LOG_printStr(0, "SOAPAction: %s\n", soapAction.c_str());
        LOG_printStr(0, "%s\n", request.c_str());
    }
    const int status = CTL_post(&p);
    if (status == 200) {
        noteSuccess();
        return 1;
    }
    if (codesysV2()) {
        // These pages get the short title and host text only; fault texts in the reply are not
        // evaluated here.
        g_failState.store(status > 0 ? 4 : 3);
        failedFrom(title, host);
        return 0;
    }
    if (status > 0) {
        // The state is set first, then the reply is searched. Only when it holds neither an Errors
        // element nor a fault does the HTTP status line have to serve as the reason.
        g_failState.store(4);
        // A SOAP fault comes with an error status: its code and text say why.
        if (!OPCXML_reportFaults(p.reply, title)) {
            LOG_error(0, "%s", title);
            LOG_printStr(0, " %s\n\n", p.statusLine);
        }
    } else if (status == HTTP_ERR_CONNECT || status == HTTP_ERR_SEND) {
        g_failState.store(2);
        LOG_error(0, "%sUnreachable!\n", title);
    } else {
        g_failState.store(3);
        LOG_printStr(0, "%s", title);
        LOG_error(0, " No response from \"%s\"\n", host ? host : "");
    }
    return 0;
}

// The value of an attribute inside [tag, end); false when missing or unterminated.
bool attribute(std::string_view tag, const char *name, std::string &out, bool *unterminated) {
    // The key includes the opening quote, so ItemName="a.b" gives a.b. When false comes back, out
    // keeps its old content, and unterminated tells a broken attribute from a missing one.
    const std::string key = std::string(name) + "=\"";
    size_t at = tag.find(key);
    if (at == std::string_view::npos) return false;
    at += key.size();
    size_t close = tag.find('"', at);
    if (close == std::string_view::npos) {
        if (unterminated) *unterminated = true;
        return false;
    }
    out.assign(tag.substr(at, close - at));
    return true;
}

// CODESYS V2 pages know their variables by name only: a name without symbol is subscribed, and
// the value type the server answers becomes its symbol (the type the next write sends).
void takeType(const char *name, const std::string &xsiType) {
    // A name that already has a symbol keeps that symbol's type; only unknown names learn theirs
    // from the server.
    if (!name || !*name || TCR_findForPpo(name)) return;
    ProcessPoint *subscription = PPO_findSubscription(name);
    if (!subscription && PPO_addSubscription(name)) subscription = PPO_findSubscription(name);
    // A type once learned stays, unless OPCXML_setTakeTypes asked for the types to be taken anew.
    if (!subscription || (subscription->entry && !g_takeTypes.load())) return;
    // rfind with position 0 is a prefix test: "xsd:int" becomes "int". The prefix must go because
    // OPCXML_buildWrite puts "xsd:" in front again.
    const std::string type = xsiType.rfind("xsd:", 0) == 0 ? xsiType.substr(4) : xsiType;
    if (type.empty()) return;
    char attributes[96];
    // The type goes in the third field, for example " ; ;int; ". With at most 60 characters of
    // type the text is 66 long and fits the buffer.
    std::snprintf(attributes, sizeof attributes, " ; ;%.60s; ", type.c_str());
    // On the read path this lock is taken while the CGI lock is already held. Code that needs both
    // should keep that order, or two threads can block each other.
    ENG_Guard lock;
    if (const TcrEntry *entry = TCR_addEntry(name, name, attributes, 0)) subscription->entry = entry;
}

} // namespace

// ---- Parameters ------------------------------------------------------------------------------------

void OPC_readParams() {
    // The host or path may change below, so an earlier successful probe no longer counts.
    g_connected.store(0);
    if (const char *server = SP_opcServer(); server && *server) OPC_setTarget(server);
    // Comes after the server parameter on purpose: OPC_setTarget may have set a path too, and the
    // explicit service address overrides it while the host stays.
    if (const char *v = HL_value("XMLOPCWebserviceAdress"); v && *v) {
        while (*v == '/') v++;
        STR_copy(g_servicePath, v, sizeof g_servicePath);
    }
}

void OPC_setPlcName(const char *text) {
    STR_copy(g_plcName, text ? text : "", sizeof g_plcName);
}

const char *SP_plcName() {
    return g_plcName;
}

int isOpcXmlTarget() {
    return TargetType == TT_OPC_XML_DA ? 1 : 0;
}

void OPCXML_setTakeTypes() {
    // Holds until the next read reply of a CODESYS V2 page has been parsed, which clears it.
    g_takeTypes.store(1);
}

void OPC_setTarget(const char *text) {
    TargetType = TT_OPC_XML_DA;
    g_host[0] = 0;
    if (!text) {
        g_servicePath[0] = 0;
        return;
    }
    if (STR_startsWithNoCase("http://", text)) {
        const char *h = text + 7;
        const char *slash = std::strchr(h, '/');
        const int n = slash ? int(slash - h) : int(std::strlen(h));
        // The size counts the terminator: for "plc1" n is 4 and 5 is passed, so the copy ends
        // before the slash. A longer host is cut to the buffer.
        STR_copy(g_host, h, std::min(n + 1, int(sizeof g_host)));
        STR_copy(g_servicePath, slash ? slash + 1 : "", sizeof g_servicePath);
    } else {
        STR_copy(g_servicePath, text[0] == '/' ? text + 1 : text, sizeof g_servicePath);
    }
}

// ---- Texts -------------------------------------------------------------------------------------------

void OPCXML_buildRead(std::string &out, SLIST_List *list) {
    // Assigns rather than appends, so a reused string loses its old request.
    out = kEnvelopeStart;
    out += "<Read xmlns=\"";
    out += kNamespace;
    out += "\"><Options ReturnErrorText=\"true\" ReturnDiagnosticInfo=\"false\" ReturnItemTime=\"false\" "
           "ReturnItemPath=\"true\" ReturnItemName=\"true\"/><ItemList>";
    for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) {
        const ProcessPoint *p = PPO_ofNode(n);
        // OPCXML_parseReadReply skips the same nameless points. Both tests must stay alike,
        // because replies are matched to points by position first.
        if (!p || !p->name || !p->name[0]) continue;
        out += "<Items ItemPath=\"\" ItemName=\"" + CTL_xmlEscaped(PPO_toAddress(p->name)) + "\" />";
    }
    out += "</ItemList></Read>";
    out += kEnvelopeEnd;
}

// type must come without "xsd:", which is added here. Address, type and value are escaped here, so
// callers pass plain text. The server is asked not to return the values, so the reply mainly
// matters for its errors.
void OPCXML_buildWrite(std::string &out, const char *address, const char *type, const char *value) {
    out = kEnvelopeStart;
    out += "<Write ReturnValuesOnReply=\"false\" xmlns=\"";
    out += kNamespace;
    out += "\"><Options ReturnDiagnosticInfo=\"true\" ReturnItemTime=\"false\" ReturnItemPath=\"true\" "
           "ReturnItemName=\"true\"/><ItemList><Items ItemPath=\"\" ItemName=\"" +
           CTL_xmlEscaped(address) + "\"><Value xsi:type=\"xsd:" + CTL_xmlEscaped(type) + "\">" + CTL_xmlEscaped(value) +
           "</Value></Items></ItemList></Write>";
    out += kEnvelopeEnd;
}

const char *OPCXML_typeOf(const char *name) {
    const ProcessPoint *p = name ? PPO_get(name) : nullptr;
    // The symbol bound to the point comes first, then a lookup by name. With neither, or with an
    // empty format name, the value is sent as "string".
    const TcrEntry *entry = p && p->entry ? p->entry : (name ? TCR_findForPpo(name) : nullptr);
    const char *format = entry ? TCR_typeName(entry) : nullptr;
    return format && *format ? typeOfFormat(format) : "string";
}

// Walks the list and the reply side by side: each named point takes the next item, and the item's
// own name can redirect the value to another point. Returns the number of items met, including
// those without a usable value, or -1 when there is no read response at all.
int OPCXML_parseReadReply(const char *text, SLIST_List *list) {
    std::string_view s(text ? text : "");
    // The second key has no closing '>' because attributes such as a namespace may follow the
    // element name.
    size_t at = findAny(s, 0, {"<ns1:ReadResponse>", "<ReadResponse"}, nullptr);
    if (at == std::string_view::npos) return -1;
    int taken = 0, expected = 0;
    for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) {
        ProcessPoint *record = PPO_ofNode(n);
        if (!record || !record->name || !record->name[0]) continue;
        expected++;
        size_t keyLength = 0;
        size_t item = findAny(s, at, {"<ns1:Items xsi:type=\"ns1:ItemValue\" ", "<Items "}, &keyLength);
        if (item == std::string_view::npos) {
            at = s.size(); // none further: the rest of the list is counted without a scan each
            continue;
        }
        size_t close = s.find('>', item);
        if (close == std::string_view::npos) break;
        std::string_view tag = s.substr(item + keyLength, close - item - keyLength);
        // Start of the following item. It limits the search for this item's value, as an item may
        // come without one.
        const size_t next = findAny(s, close, {"<ns1:Items ", "<Items "}, nullptr);
        // Moved on before any check, so each "continue" below leaves this item behind and the next
        // point does not read it again.
        at = close;
        taken++;
        bool bad = false;
        std::string name;
        // A missing name is accepted and the item belongs to the point at this position. An
        // opening quote without a closing one ends the parsing, since the positions after it can't
        // be relied on.
        if (!attribute(tag, "ItemName", name, &bad)) {
            if (bad) {
                LOG_error(0, "OPC XML: Failed to read values from target!\n syntax error near \"%s\" !\n",
                          std::string(tag.substr(0, 80)).c_str());
                break;
            }
        }
        name = CTL_xmlUnescaped(name);
        ProcessPoint *target = record;
        // The request sent the address form of the name, but a server may answer with either form.
        // Only a name that fits neither starts the search over the other points, as when the items
        // come in a different order.
        if (!name.empty() && name != PPO_toAddress(record->name) && name != record->name) {
            target = PPO_findByResolvedName(name.c_str());
            if (!target) {
                LOG_error(0, "OPC XML: Failed to read values from target!\n undefined PPO name \"%s\" !\n",
                          name.c_str());
                continue;
            }
        }
        size_t valueLength = 0;
        size_t value = findAny(s, close, {"<ns1:Value", "<Value "}, &valueLength);
        // A value tag that starts after the next item belongs to that item. With this item at 100,
        // the next at 300 and the first value at 340, this item has none.
        const bool hasValue = value != std::string_view::npos && (next == std::string_view::npos || value < next);
        // A ResultID does not rule out a value: it is logged, and a value sent along with it is
        // still stored. Without one the point is marked as unanswered.
        if (tag.find("ResultID=") != std::string_view::npos) {
            LOG_printStr(0, "OPC XML: Failed to read values from target!\n %s\n\n", std::string(tag).c_str());
            if (!hasValue) {
                PPO_storeUnanswered(target, nullptr, "Not available"); // shown, but no answer
                continue;
            }
        }
        // An item with neither a ResultID nor a value leaves the point's stored value as it was.
        if (!hasValue) continue;
        const size_t valueTagEnd = s.find('>', value);
        if (valueTagEnd == std::string_view::npos) break;
        std::string_view valueTag = s.substr(value, valueTagEnd - value);
        size_t end = findAny(s, valueTagEnd, {"</ns1:Value>", "</Value>"}, nullptr);
        if (end == std::string_view::npos) break;
        std::string_view raw = s.substr(valueTagEnd + 1, end - valueTagEnd - 1);
        if (valueTag.back() == '/') raw = {};
        std::string type;
        attribute(valueTag, "xsi:type", type, nullptr);
        // The name the server gave is preferred, as that is the name the type belongs to; the
        // point's own name serves when the item had none.
        if (codesysV2()) takeType(name.empty() ? record->name : name.c_str(), type);
        std::string stored;
        // Booleans are stored in numeric form, so "true" in any letter case becomes "1". Strings
        // lose their XML escapes; other types, and values without a type, are kept as sent.
        if (type == "xsd:boolean")
            stored = STR_equalNoCase(std::string(raw).c_str(), "true") ? "1" : "0";
        else if (type == "xsd:string")
            stored = CTL_xmlUnescaped(raw);
        else
            stored.assign(raw);
        // A value cut to fit ends on a whole character.
        if (stored.size() >= size_t(PPO_VALUE_SIZE))
            stored.resize(size_t(STR_utf8FitLength(stored.data(), int(stored.size()), PPO_VALUE_SIZE - 1)));
        PPO_storeUtf8Value(target, nullptr, stored.c_str()); // the reply is UTF-8 XML
        // The next search starts behind this value, so its text is not scanned again for item
        // tags.
        at = end;
    }
    // With three named points and two items, expected is 3 and taken is 2, which is reported. The
    // values already stored remain, and the caller still gets the count.
    if (taken != expected) LOG_error(0, "OPC XML: Failed to read values from target!\n counter missmatch\n", nullptr);
    // Reached only when the reply held a read response; after a -1 the request for new types stays
    // open for the next reply.
    if (codesysV2()) g_takeTypes.store(0);
    return taken;
}

// Looks for item errors and for a SOAP fault independently, logs both when both are there, and
// returns 1 for either. It is used for 200 replies too, since item errors arrive with a good
// status.
int OPCXML_reportFaults(const char *reply, const char *title) {
    std::string_view s(reply ? reply : "");
    int found = 0;
    size_t keyLength = 0;
    size_t errors = findAny(s, 0, {"<ns1:Errors ", "<Errors "}, &keyLength);
    if (errors != std::string_view::npos) {
        size_t end = findAny(s, errors, {"</ns1:Errors>", "</Errors>"}, nullptr);
        // Without an end tag the rest of the reply is logged, so a cut-off reply still shows its
        // error text.
        std::string text(s.substr(errors, end == std::string_view::npos ? std::string_view::npos : end - errors));
        // The title is itself the format text here, so it must not contain a '%'.
        LOG_error(0, title, nullptr);
        LOG_error(0, " %s\n", text.c_str());
        found = 1;
    }
    size_t fault = s.find("<SOAP-ENV:Fault>");
    if (fault == std::string_view::npos) fault = s.find("<soap:Fault>");
    if (fault != std::string_view::npos) {
        size_t end = findAny(s, fault, {"</SOAP-ENV:Fault>", "</soap:Fault>"}, nullptr);
        std::string_view body = s.substr(fault, end == std::string_view::npos ? std::string_view::npos : end - fault);
        LOG_error(0, title, nullptr);
        LOG_printStr(0, " %s\n", "<SOAP-ENV:Fault>");
        // Takes the text up to the next "</", whichever element that closes:
        // "<faultcode>Client</faultcode>" gives "Client". The search stays inside the fault's
        // body.
        auto textOf = [&](const char *tag, std::string &out) {
            size_t a = body.find(tag);
            if (a == std::string_view::npos) return false;
            a += std::strlen(tag);
            size_t b = body.find("</", a);
            out = CTL_xmlUnescaped(body.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
            return true;
        };
        std::string code, message;
        const bool hasCode = textOf("<faultcode>", code), hasString = textOf("<faultstring>", message);
        if (hasCode) LOG_printStr(0, " faultcode: %s\n", code.c_str());
        if (hasString) LOG_printStr(0, " faultstring: %s\n", message.c_str());
        // A fault with neither of the two elements is logged whole, so its reason isn't lost.
        if (!hasCode && !hasString) LOG_printStr(0, "%s\n", std::string(body).c_str());
        found = 1;
    }
    return found;
}

// ---- Requests ------------------------------------------------------------------------------------------

int OPCXML_readAll(const char *host, SLIST_List *list) {
    // Nothing to read counts as success, and neither the lock nor the network is touched.
    if (!list || !list->head) return 1;
    std::string request;
    OPCXML_buildRead(request, list);
    CGI_Guard hold; // the client's buffers: one request at a time
    CTL_Post p;
    if (!post("Read", host, request, p, kReadTitle)) return 0;
    // A 200 reply without a read response fails the read. Parsing happens with the guard still
    // held, because the reply lies in the client's shared buffer.
    if (OPCXML_parseReadReply(p.reply, list) < 0) {
        if (!OPCXML_reportFaults(p.reply, kReadTitle)) LOG_error(0, kReadTitle, nullptr);
        return 0;
    }
    // Errors of single items are only logged: the read still succeeds, as the other items have
    // been stored.
    OPCXML_reportFaults(p.reply, kReadTitle);
    return 1;
}

int OPCXML_write(const char *host, const char *name, const char *address, const char *value) {
    std::string request;
    const char *type = OPCXML_typeOf(name);
    // The value goes to the address, so the type learned from the server for that address wins
    // over the type of the name. If reads answered "xsd:int" for it, the write sends "xsd:int".
    // Without a learned type the one found by name stands.
    if (codesysV2() && address && name && std::strcmp(address, name) != 0) {
        // The type the server answered for the address.
        const ProcessPoint *subscription = PPO_findSubscription(address);
        const char *format = subscription && subscription->entry ? TCR_typeName(subscription->entry) : nullptr;
        if (format && *format) type = typeOfFormat(format);
    }
    OPCXML_buildWrite(request, address ? address : "", type, value ? value : "");
    CGI_Guard hold;
    CTL_Post p;
    if (!post("Write", host, request, p, kWriteTitle)) return 0;
    // Unlike a read, a write carries a single item, so an error reported in a 200 reply means that
    // the value was not accepted.
    return OPCXML_reportFaults(p.reply, kWriteTitle) ? 0 : 1;
}
