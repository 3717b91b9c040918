// One POST (or GET) to a controller through the engine's request path.
#include "comm/controller_post.h"

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/http_curl.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"

#include <algorithm>

#include <cstring>
#include <string>

// Turns text into XML-ready form and back, and carries one request to a controller over one of two
// clients. The caller fills a CTL_Post; CTL_post first resets its result fields, then sends
// through either the platform client or the own client, and writes status and reply back into the
// same struct. The reply lies in the shared HTTP buffer, so it must be used or copied before
// another request reuses that buffer.
std::string CTL_xmlEscaped(const char *text) {
    std::string out;
    XML_escapeTo(out, text ? text : "", XML_ESC_REQUEST);
    return out;
}

// Decodes in place in a private copy. The result ends at the decoded length or the first NUL,
// whichever comes first, so an encoded NUL cuts the text.
std::string CTL_xmlUnescaped(std::string_view text) {
    std::string buffer(text);
    if (buffer.empty()) return buffer;
    const size_t n = buffer.size();
    buffer.resize(n + 8); // room for the decoder's terminator
    unsigned length = unsigned(n);
    XML_unescape(buffer.data(), &length);
    return std::string(buffer.c_str(), std::min<size_t>(length, std::strlen(buffer.c_str())));
}

int CTL_post(CTL_Post *p) {
    HTTP_Guard hold; // the shared reply buffer
    char *out = HTTP_replyBuffer();
    out[0] = 0;
    p->reply = out;
    p->replyLength = 0;
    p->statusLine[0] = 0;
    p->received = p->bodyReceived = 0;
    p->announcedLength = -1;
    p->textReply = 0;
    p->unsent = 0;
    const bool get = p->method == 1;
    if (p->platform || CGI_platformPath()) {
        // Kept in a local because r.url only points into it until WI_perform returns.
        const std::string url = p->url ? std::string(p->url) : CGI_platformUrl(p->host, p->prefix, p->path);
        WI_Request r;
        r.url = url.c_str();
        r.noCache = 1;
        r.quiet = p->quiet;
        r.maxBody = HTTP_BUFFER_SIZE - 1;
        r.fresh = p->once;
        r.method = get ? WI_GET : WI_POST;
        if (!get) {
            r.body = p->body;
            r.bodyLength = p->length;
            r.contentType = p->contentType;
            r.soapAction = p->soapAction;
        }
        WI_perform(&r);
        p->status = r.status;
        p->unsent = r.unsent;
        // The body is copied out before WI_releaseRequest. An oversized body leaves the reply
        // empty, and only a 200 turns into an error; a 404 stays a 404.
        if (r.data && r.dataLength > 0 && r.dataLength < HTTP_BUFFER_SIZE) {
            std::memcpy(out, r.data, size_t(r.dataLength));
            out[r.dataLength] = 0;
            p->replyLength = int(r.dataLength);
        } else if (r.dataLength >= HTTP_BUFFER_SIZE && p->status == 200) {
            p->status = HTTP_ERR_TOO_LARGE; // a cut reply is never taken
        }
        // This path builds the line from the number alone, for example "HTTP/1.1 404"; received,
        // bodyReceived and announcedLength keep their reset values.
        std::snprintf(p->statusLine, sizeof p->statusLine, "HTTP/1.1 %d", p->status);
        WI_releaseRequest(&r);
        return p->status;
    }
    std::string headers = p->extraHeaders ? p->extraHeaders : "";
    if (p->soapAction && !get) headers += std::string("SOAPAction: ") + p->soapAction + "\r\n";
    HTTP_Exchange x;
    x.method = get ? "GET" : "POST";
    x.host = p->host;
    x.prefix = p->prefix;
    x.path = p->path;
    x.extraHeaders = headers.c_str();
    if (!get) {
        x.contentType = p->contentType;
        x.body = p->body;
        x.sendLength = p->length;
    }
    x.fresh = p->fresh || p->once;
    x.logMode = p->quiet ? HTTP_LOG_HIDE_QUERY : 0;
    p->status = HTTP_request(&x);
    // Nothing reached the server: no connection, or the request could not be sent (a server
    // acts on no request it did not receive whole).
    p->unsent = p->status == HTTP_ERR_CONNECT || p->status == HTTP_ERR_SEND;
    p->received = x.received;
    p->bodyReceived = x.bodyReceived;
    p->announcedLength = x.announcedLength;
    if (x.head) {
        const char *eol = std::strpbrk(x.head, "\r\n");
        const size_t n = eol ? size_t(eol - x.head) : std::strlen(x.head);
        // The cap of 120 characters fits the 128-byte field with its terminator.
        std::snprintf(p->statusLine, sizeof p->statusLine, "%.*s", int(n < 120 ? n : 120), x.head);
        const char *type = STR_findNoCase(x.head, "\ncontent-type:");
        if (type) {
            // Skips the 14 characters of "\ncontent-type:"; the leading newline makes the match
            // start at a header line.
            type += 14;
            while (*type == ' ' || *type == '\t') type++;
            p->textReply = STR_startsWithNoCase("text", type);
        }
    }
    // Without a body, reply still points at the emptied shared buffer, so it is not null.
    if (x.bodyOut) {
        p->reply = x.bodyOut;
        p->replyLength = x.bodyLength;
    }
    return p->status;
}
