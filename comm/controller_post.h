// One POST to a controller's web service through the request path the engine uses (libcurl when
// "mfc_http_en" asks for it or the target is https, else the own client). The S7, OPC XML-DA and
// WebFactory clients send their jobs and envelopes through it.
//
// The caller holds the HTTP client's lock (CGI_Guard): the reply lies in the shared reply buffer.
#pragma once

#include <string>
#include <string_view>

struct CTL_Post {
    const char *url = nullptr;         // libcurl: this absolute URL instead of host, prefix and path
    const char *host = nullptr;        // null: the target host
    const char *prefix = nullptr;      // before the path (the page's relay prefix); may be null
    const char *path = "";             // without a leading '/'
    const char *body = nullptr;
    int length = 0;                    // bytes of body
    const char *contentType = nullptr;
    const char *soapAction = nullptr;  // the SOAPAction value, quotes included; null: none
    const char *extraHeaders = nullptr; // "Name: value\r\n" lines (own client; libcurl sends no-cache itself)
    int method = 0;                    // 0 POST, 1 GET (body ignored)
    int platform = 0;                  // 1: libcurl whatever the settings say (an https address)
    int fresh = 0;                     // own client: a new connection, closed afterwards
    int quiet = 0;                     // the request carries a written value: never logged
    // A request that changes the controller: a new connection of its own (either path), so that
    // neither path sends it a second time on finding a kept connection closed after it went out.
    int once = 0;
    // Results
    int status = 0;         // status code, or a negative client error
    char *reply = nullptr;  // the body (terminated) in the shared reply buffer
    int replyLength = 0;
    char statusLine[128] = ""; // the status line as received (own client), for messages
    int received = 0;          // own client: bytes of the response that arrived, also when it failed
    int bodyReceived = 0;      // own client: bytes of its body among them
    int announcedLength = -1;  // own client: its Content-Length, -1 when none
    int textReply = 0;         // own client: the reply's Content-Type is text
    int unsent = 0;            // it never reached the peer: no connection, or nothing could be sent
};

int CTL_post(CTL_Post *p); // the status (> 0) or a negative error; reply set for every status

// Texts of XML documents sent to peers (SOAP envelopes, audit items): every name and value goes in
// escaped (attributes too, control characters as blanks) and comes out unescaped.
std::string CTL_xmlEscaped(const char *text);
std::string CTL_xmlUnescaped(std::string_view text);
