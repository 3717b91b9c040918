// WebFactory SOAP client: session, read of a page's values, single writes.
#include "comm/webfactory.h"

#include "comm/cgi.h"
#include "comm/controller_post.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/process_points.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The WebFactory services' namespace: also the head of every SOAPAction.
constexpr const char *kNamespace = "http://tempuri.org/webfactory/webservices";
constexpr const char *kPath = "wfmobile/MainService.asmx";

// An empty string means no session. WF_connect fills it, the other requests send it, and a result
// code other than 0 from a read or write clears it.
char g_session[128]; // session id: never logged

// Sends one operation; 1 with the reply body when the server answered (any status).
int WF_request(const char *host, const char *operation, SLIST_List *list, const char *signal,
               const char *value, CTL_Post &p) {
    std::string body;
    // Built before anything is sent, so an unknown operation does not reach the server.
    if (!WF_buildBody(body, operation, g_session, list, signal, value)) {
        LOG_printStr(0, "%s\n", "Relay URL: Undefined command !\n");
        return 0;
    }
    const std::string action = std::string("\"") + kNamespace + "/" + operation + "\"";
    p.host = host;
    p.path = kPath;
    // p points into body and action, which end with this function. Callers may use the reply
    // afterwards, but not these request fields.
    p.body = body.data();
    p.length = int(body.size());
    p.contentType = "text/xml; charset=utf-8";
    p.soapAction = action.c_str();
    p.fresh = 1; // one connection per request
    p.quiet = 1; // the session id and written values stay out of the log
    const int status = CTL_post(&p);
    // An HTTP error status is positive and passes as an answer; the callers find out from the
    // missing result tag.
    if (status <= 0) {
        LOG_printStr(0, "Connection to host \"%s\" failed !\n", host ? host : "");
        return 0;
    }
    return 1;
}

void dropSession() {
    g_session[0] = 0;
}

} // namespace

void WF_reset() {
    dropSession();
}

// Writes the envelope around one of four operations; session, names and values are escaped so that
// characters such as '<' or '&' cannot break the XML. For RequestActionFromString, signal carries
// the input string.
int WF_buildBody(std::string &out, const char *operation, const char *session, SLIST_List *list, const char *signal,
                 const char *value) {
    out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
          "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
    const std::string ns = std::string(" xmlns=\"") + kNamespace + "\"";
    if (STR_equal(operation, "Connect")) {
        out += "<Connect" + ns + " />";
    } else if (STR_equal(operation, "ReadValuesToString")) {
        out += "<ReadValuesToString" + ns + "><SessionId>" + CTL_xmlEscaped(session) + "</SessionId><signalNames>";
        // The reply carries no names that are read back, so WF_parseRead assigns codes and values
        // by position. Both must skip the same points: those without a record or a name.
        for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) {
            const ProcessPoint *p = PPO_ofNode(n);
            if (p && p->name && p->name[0]) out += "<string>" + CTL_xmlEscaped(PPO_toAddress(p->name)) + "</string>";
        }
        out += "</signalNames></ReadValuesToString>";
    } else if (STR_equal(operation, "WriteValueFromString")) {
        out += "<WriteValueFromString" + ns + "><SessionId>" + CTL_xmlEscaped(session) + "</SessionId><signalName>" +
               CTL_xmlEscaped(signal) + "</signalName><signalValue>" + CTL_xmlEscaped(value) +
               "</signalValue></WriteValueFromString>";
    } else if (STR_equal(operation, "RequestActionFromString")) {
        out += "<RequestActionFromString" + ns + "><SessionId>" + CTL_xmlEscaped(session) + "</SessionId><inputString>" +
               CTL_xmlEscaped(signal) + "</inputString></RequestActionFromString>";
    } else {
        // Drops the envelope head already written, so the caller does not get half a message.
        out.clear();
        return 0;
    }
    out += "</soap:Body></soap:Envelope>";
    return 1;
}

// Reads the number directly behind the tag, so tag must include its '>'. atoi stops at the
// following '<', and text that is not a number reads as 0, the same as success.
int WF_resultCode(const char *reply, const char *tag, int fallback) {
    const char *at = reply ? std::strstr(reply, tag) : nullptr;
    if (!at) return fallback;
    return std::atoi(at + std::strlen(tag));
}

// Runs through the list twice, first for the error codes and then for the values. It returns -1
// without the result tag, otherwise the server's code. Once that code is 0, later gaps are logged
// but still return 0, so WF_readValues keeps the session.
int WF_parseRead(const char *reply, SLIST_List *list) {
    std::string_view s(reply ? reply : "");
    const char *tag = "<ReadValuesToStringResult>";
    size_t at = s.find(tag);
    if (at == std::string_view::npos) {
        LOG_printStr(0, "%s", "<ReadValuesToStringResult> tag not found !\n");
        return -1;
    }
    // A view has no terminator for atoi, so a short copy is made. Twelve characters hold a sign
    // and the ten digits of an int.
    const int code = std::atoi(std::string(s.substr(at + std::strlen(tag), 12)).c_str());
    if (code != 0) {
        LOG_errorInt(0, "ReadValuesToString failed !\n (%d)\n", code);
        return code;
    }
    size_t errors = s.find("<errors>", at);
    if (errors == std::string_view::npos) {
        LOG_printStr(0, "%s", "ReadValuesToString failed,\n <errors> tag not found !\n");
        return 0;
    }
    size_t pos = errors;
    int missing = 0;
    const size_t end = s.find("</errors>", errors); // once: the list's length must not multiply the scans
    std::vector<uint8_t> failed; // per named point, in the list's order: the server gave an error code
    for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) {
        const ProcessPoint *p = PPO_ofNode(n);
        if (!p || !p->name || !p->name[0]) continue;
        size_t next = s.find("<int>", pos);
        // An <int> behind </errors> is not an error code and must not be taken for one. Without
        // the end tag there is no such bound.
        if (next == std::string_view::npos || (end != std::string_view::npos && next > end)) {
            missing++;
            pos = s.size(); // none further: the rest of the list is counted without a scan each
            continue;
        }
        pos = next + 5;
        const bool error = std::atoi(std::string(s.substr(pos, 12)).c_str()) != 0;
        if (error) LOG_error(0, "Failed to read PPO:\n \"%s\"\n", p->name);
        failed.push_back(error ? 1 : 0);
    }
    // One code too few and it is unclear which point each belongs to, so no value is stored: three
    // points with two codes end here.
    if (missing) {
        LOG_printInt(0, "ReadValuesToString failed,\n %d error code(s) missing !\n", missing);
        return 0;
    }
    size_t values = s.find("<signalValues>", pos);
    if (values == std::string_view::npos) {
        LOG_printStr(0, "%s", "ReadValuesToString failed,\n <signalValues> tag not found !\n");
        return 0;
    }
    pos = values;
    size_t index = 0;
    for (PpoNode *n = list ? list->head : nullptr; n; n = n->next) {
        ProcessPoint *p = PPO_ofNode(n);
        if (!p || !p->name || !p->name[0]) continue;
        // index counts named points, as failed does, and moves on before any continue below. A
        // missing value therefore does not shift the error flags of the points after it.
        const bool error = index < failed.size() && failed[index];
        index++;
        // Searched without the '>' so that a tag with attributes or an empty "<string />" is found
        // as well.
        size_t open = s.find("<string", pos);
        size_t close = open == std::string_view::npos ? open : s.find('>', open);
        if (close == std::string_view::npos) {
            missing++;
            pos = s.size();
            continue;
        }
        std::string text;
        if (s[close - 1] == '/') { // an empty value
            pos = close + 1;
        } else {
            size_t end = s.find("</string>", close);
            if (end == std::string_view::npos) {
                missing++;
                pos = s.size();
                continue;
            }
            // Unescaped before the cut to 255 bytes, so the limit applies to the real text and
            // cannot split an entity such as "&amp;".
            text = CTL_xmlUnescaped(s.substr(close + 1, end - close - 1));
            pos = end + 9;
        }
        if (text.size() > 255) text.resize(255);
        // The reply is UTF-8 XML: the text is the value as it stands, never read as Windows-1252.
        {
            // The lock covers the copy alone and is released at the end of this block, before
            // PPO_convertValue runs.
            ENG_Guard lock;
            STR_copy(p->value, text.c_str(), PPO_VALUE_SIZE);
        }
        PPO_convertValue(p);
        if (!error) PPO_markAnswered(p); // a signal the server could not read gives no answer
    }
    // Points whose value did arrive have been stored by now, unlike with missing error codes,
    // where nothing is.
    if (missing) LOG_printInt(0, "ReadValuesToString failed,\n %d <string> token(s) missing !\n", missing);
    return 0;
}

// Returns at once while a session is held, so it can be called before each read or write.
// Otherwise the reply must show result code 0 and a session id that is not empty.
int WF_connect(const char *host) {
    if (g_session[0]) return 1;
    CGI_Guard hold;
    CTL_Post p;
    if (!WF_request(host, "Connect", nullptr, nullptr, nullptr, p)) return 0;
    const char *at = std::strstr(p.reply, "<ConnectResult>");
    if (!at) {
        LOG_printStr(0, "%s", "<ConnectResult> tag not found !\n");
        return 0;
    }
    // 15 is the length of "<ConnectResult>", and 11 below that of "<SessionId>".
    const int code = std::atoi(at + 15);
    if (code != 0) {
        LOG_errorInt(0, "Connect failed to read the Session Id\n (%d)\n", code);
        return 0;
    }
    const char *open = std::strstr(p.reply, "<SessionId>");
    const char *close = open ? std::strstr(open, "</SessionId>") : nullptr;
    if (!open || !close) {
        LOG_printStr(0, "%s", open ? "</SessionId> end of tag not found !\n" : "<SessionId> tag not found !\n");
        return 0;
    }
    open += 11;
    const std::string id = CTL_xmlUnescaped(std::string_view(open, size_t(close - open)));
    STR_copy(g_session, id.c_str(), sizeof g_session);
    LOG_printStr(0, "%s", g_session[0] ? "WebFactory: session opened\n" : "WebFactory: empty session id\n");
    LOG_flush();
    // An empty id counts as a failure, and the next call connects again.
    return g_session[0] ? 1 : 0;
}

// Does not connect by itself: WF_connect must have succeeded before. A failed connection keeps the
// session, while a code other than 0 or a reply without the result tag drops it.
int WF_readValues(const char *host, SLIST_List *list) {
    if (!g_session[0]) return 0;
    CGI_Guard hold;
    CTL_Post p;
    if (!WF_request(host, "ReadValuesToString", list, nullptr, nullptr, p)) return 0;
    const int code = WF_parseRead(p.reply, list);
    if (code != 0) {
        dropSession(); // a refused session is opened anew by the next order step
        return 0;
    }
    return 1;
}

// Needs an open session, like WF_readValues, but a reply without the result tag leaves the session
// in place here; a result code other than 0 ends it.
int WF_writeValue(const char *host, const char *signal, const char *value) {
    if (!g_session[0]) return 0;
    CGI_Guard hold;
    CTL_Post p;
    if (!WF_request(host, "WriteValueFromString", nullptr, signal, value, p)) return 0;
    const int code = WF_resultCode(p.reply, "<WriteValueFromStringResult>", -1);
    // -1 is the fallback but could also be the server's own code, so the tag is looked for again
    // to tell the two apart.
    if (code == -1 && !std::strstr(p.reply, "<WriteValueFromStringResult>")) {
        LOG_printStr(0, "%s", "<WriteValueFromStringResult> tag not found !\n");
        return 0;
    }
    if (code != 0) {
        LOG_errorInt(0, "WriteValueFromString failed\n (%d)\n", code);
        dropSession();
        return 0;
    }
    return 1;
}

// Tells what is held here; a session the server has already ended still counts until a read or
// write is refused.
int WF_hasSession() {
    return g_session[0] ? 1 : 0;
}

// Hands the raw reply to the caller without looking at a result code, so 1 means that the server
// answered, with whatever status. The reply is cleared first, so a failure does not leave an
// earlier text in it.
int WF_requestAction(const char *host, const char *tag, std::string &reply) {
    reply.clear();
    if (!g_session[0]) return 0;
    CGI_Guard hold;
    CTL_Post p;
    if (!WF_request(host, "RequestActionFromString", nullptr, tag ? tag : "", nullptr, p)) return 0;
    // Copied by length because p, which gives access to the reply, ends with this call.
    reply.assign(p.reply ? p.reply : "", p.reply ? static_cast<size_t>(p.replyLength) : 0);
    return 1;
}
