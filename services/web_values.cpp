// The web server's value services under "cgi-bin/": the CGI programs a viewer uses against a
// controller (readVal, writeVal, OrderValues, ReadFile, DeleteFile, GetSrvInfo), the item lists,
// and the service call. Every value comes from and goes to the host's data server.
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "services/web_connection.h"
#include "values/dataserv.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Goes out as the first line of the GetSrvInfo reply body, not as an HTTP header of the reply.
constexpr const char *kServerInfoFirst = "Server: Quillpane/2.22, (Windows)";

bool programIs(const char *program, const char *name) {
    // "readVal" matches "readVal.exe" and "readVal.cgi" (case ignored).
    size_t n = std::strlen(name);
    // The ending is looked at only after the first n characters matched, so program + n stays
    // inside the string. The whole rest must equal the ending: "readValue.exe" leaves "ue.exe" and
    // is refused.
    return STR_equalNNoCase(program, name, static_cast<int>(n)) &&
           (STR_equalNoCase(program + n, ".exe") || STR_equalNoCase(program + n, ".cgi"));
}

const char *writerAddress(const WEB_Connection &c) {
    return WEB_writerAddress(c);
}

// Decides which separator writeVal splits at. The length test comes first, so the pointer never
// falls before a short name.
bool endsWithCgi(const char *program) {
    size_t n = std::strlen(program);
    return n >= 4 && STR_equalNoCase(program + n - 4, ".cgi");
}

bool endsWithHtml(const char *path) {
    size_t n = std::strlen(path);
    return (n >= 4 && STR_equalNoCase(path + n - 4, ".htm")) || (n >= 5 && STR_equalNoCase(path + n - 5, ".html"));
}

std::string readValue(const char *name) {
    // The buffer starts empty, so a read that stores nothing yields an empty text; callers cannot
    // tell that from a value that is empty.
    char value[256] = "";
    EXTDS_readVal(name, value);
    value[sizeof value - 1] = 0;
    return value;
}

void sendServerInfo(WEB_Connection &c) {
    std::string body = std::string(kServerInfoFirst) + "\r\n";
    body += std::string("Date: ") + SYS_httpDate(SYS_time()) + "\r\n";
    body += "CGI=1, V.2.00\r\nILR=1, V.1.0\r\nILR2=1, V.2.02, charset=utf-8\r\nEND\r\n";
    WEB_textReply(c, "text/plain", body);
}

void readVal(WEB_Connection &c) {
    char name[WEB_NAME_SIZE + 8];
    size_t n = std::strcspn(c.query, " ");
    // Refusals in these services only set c.status and return; no reply text is built for them
    // here.
    if (n >= WEB_NAME_SIZE) {
        c.status = 500;
        return;
    }
    std::memcpy(name, c.query, n);
    name[n] = 0;
    if (WEB_percentDecode(name, 0) < 0 || !name[0]) {
        c.status = 500;
        return;
    }
    std::string value = readValue(name);
    if (WEB_settings().httpd_debug_level > 2) {
        LOG_printStr(0, " readVal: %s\n", name);
        LOG_printStr(0, " = \"%s\"\n\n", value.c_str());
    }
    WEB_textReply(c, "text/plain", value);
}

// "name+value" after ".exe", "name=value" after ".cgi"; '+' in the value is a blank. Answered
// "Done." as a controller answers it.
void writeVal(WEB_Connection &c, const char *text, bool cgiForm) {
    // The first separator is searched before decoding, so an encoded one inside the name does not
    // split it, and later ones belong to the value: "A=1=2" after ".cgi" writes "1=2" to A.
    const char *sep = std::strchr(text, cgiForm ? '=' : '+');
    // Both lengths must stay below their buffer sizes, which leaves room for the closing zero. An
    // empty name is refused, an empty value is accepted.
    if (!sep || sep == text || sep - text >= WEB_NAME_SIZE || std::strlen(sep + 1) >= WEB_VALUE_SIZE) {
        c.status = 500;
        return;
    }
    char name[WEB_NAME_SIZE];
    std::memcpy(name, text, static_cast<size_t>(sep - text));
    name[sep - text] = 0;
    char value[WEB_VALUE_SIZE];
    STR_copy(value, sep + 1, sizeof value);
    if (WEB_percentDecode(name, 0) < 0 || !name[0]) {
        c.status = 500;
        return;
    }
    // Values may hold line ends (a multi-line text), so a control byte is no refusal here; only
    // the name must be clean.
    URL_percentDecode(value, URL_PCT_SPACE_PLUS);
    // For a GET this is the first permission check, made once the text has proved well formed. A
    // POST already passed the same check in WEB_handleCgi before its body was read.
    if (!WEB_requireWrites(c)) return;
    EXTDS_writeVal(name, value, writerAddress(c));
    if (WEB_settings().httpd_debug_level > 1) LOG_printStr(0, " writeVal:\n %s\n", name);
    // A viewer takes a write as done only when the reply begins "Done.".
    WEB_textReply(c, "text/plain", "Done.");
}

// Order lists come from any reading client: the server keeps at most kLists of them on the RAM
// disk (the oldest goes), so that clients cannot fill its directory.
constexpr int kLists = 32;
// Ring of the RAM-disk names of the stored lists; a slot with an empty string has not been used
// yet.
char g_lists[kLists][RA_NAME_SIZE]; // web-server thread only
// The slot taken next; once the ring is full it holds the oldest list.
int g_nextList = 0;

void keepList(const char *ramName) {
    // A list ordered again keeps its slot and its age, so rewriting it does not save it from being
    // the next to go.
    for (auto &name : g_lists)
        if (STR_equalNoCase(name, ramName)) return;
    char *slot = g_lists[g_nextList];
    // With slots 0 to 31 taken, the 33rd distinct name lands on slot 0 again and the file named
    // there is deleted first. The file may be gone already through DeleteFile, so the result is
    // not looked at.
    if (slot[0]) RA_deleteOwned(slot, RA_OWNER_SERVICES);
    STR_copy(slot, ramName, RA_NAME_SIZE);
    g_nextList = (g_nextList + 1) % kLists;
}

// The order list: list name, two skipped tokens, then the names; stored as the list's ".req".
void orderValues(WEB_Connection &c, const char *text) {
    // For "L1+0+0+A+B" the first three tokens are "L1", "0" and "0", and "A B " is stored as
    // "L1.req". The blank after each name is what readFile splits at.
    std::string tokens[3];
    std::string names;
    int index = 0;
    const char *p = text;
    while (*p && *p != ' ' && *p != '\r' && *p != '\n') {
        const char *start = p;
        while (*p && *p != '+' && *p != ' ' && *p != '?' && *p != '\r' && *p != '\n') p++;
        std::string token(start, static_cast<size_t>(p - start));
        if (*p == '+' || *p == '?') p++;
        // Empty tokens do not advance index, so a doubled '+' does not shift a name into the
        // skipped positions.
        if (token.empty()) continue;
        if (token.size() > 3999) {
            c.status = 500;
            return;
        }
        if (WEB_percentDecode(token.data(), 0) < 0) {
            c.status = 500;
            return;
        }
        // Decoding works in place and shortens the text but not the string's size: "%41" becomes
        // "A" while size() is still 3. Without this cut the leftover bytes would get into the
        // list.
        token.resize(std::strlen(token.c_str()));
        if (index < 3) tokens[index] = token;
        else {
            names += token;
            names += ' ';
        }
        index++;
        if (WEB_settings().httpd_debug_level > 1) LOG_printStr(0, "OV: %s+", token.c_str());
    }
    char ramName[RA_NAME_SIZE];
    if (index == 0 || !WEB_ramName(ramName, sizeof ramName, "values", (tokens[0] + ".req").c_str())) {
        c.status = 500;
        return;
    }
    // Done before the file is opened, so the oldest list makes room before the new one takes any.
    keepList(ramName);
    int h = RA_openOwned(ramName, "wb", RA_OWNER_SERVICES);
    if (h < 0) {
        c.status = 500;
        return;
    }
    int written = names.empty() ? 0 : RA_write(names.data(), 1, static_cast<int>(names.size()), h);
    RA_close(h);
    // A partly written list is removed, so that a later ReadFile fails instead of answering with
    // some names lost. An order without names passes with 0 == 0 and stores an empty list.
    if (written != static_cast<int>(names.size())) {
        RA_deleteOwned(ramName, RA_OWNER_SERVICES);
        c.status = 500;
        return;
    }
    WEB_textReply(c, "text/plain", "Done.");
}

// The path a file service names: its query up to the first '+' or blank, percent-decoded. false
// (answered 500) when it is too long or badly encoded.
bool queryPath(WEB_Connection &c, char (&path)[WEB_PATH_SIZE]) {
    const size_t n = std::strcspn(c.query, "+ ");
    if (n >= sizeof path) {
        c.status = 500;
        return false;
    }
    std::memcpy(path, c.query, n);
    path[n] = 0;
    if (WEB_percentDecode(path, 0) < 0) {
        c.status = 500;
        return false;
    }
    return true;
}

// ReadFile: the list named by the path before its first '.', answered as name=value lines.
void readFile(WEB_Connection &c) {
    char path[WEB_PATH_SIZE];
    if (!queryPath(c, path)) return;
    // The list name ends at the first '.', while the reply type below is taken from the last one:
    // "L1.x.xml" opens list L1 and is answered as text/xml.
    std::string list(path, std::strcspn(path, "."));
    char ramName[RA_NAME_SIZE];
    if (list.empty() || list.size() > 250 || !WEB_ramName(ramName, sizeof ramName, "values", (list + ".req").c_str())) {
        c.status = 500;
        return;
    }
    int h = RA_openOwned(ramName, "rb", RA_OWNER_SERVICES);
    if (h < 0) {
        c.status = 500;
        return;
    }
    int64_t size = RA_size(h);
    std::string names(static_cast<size_t>(size > 0 ? size : 0), '\0');
    int got = size > 0 ? RA_read(names.data(), 1, static_cast<int>(size), h) : 0;
    RA_close(h);
    // Cut to the bytes really read, so a short read leaves no zero bytes to be parsed as names.
    names.resize(static_cast<size_t>(got > 0 ? got : 0));
    std::string body;
    // The file holds names only; each value is fetched now, so every ReadFile of the same list
    // answers with current values. Without a closing blank the last name sets i past the size,
    // which ends the loop.
    for (size_t i = 0; i < names.size();) {
        size_t end = names.find(' ', i);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(i, end - i);
        i = end + 1;
        if (name.empty() || name.size() > 255) continue;
        body += name + "=" + readValue(name.c_str()) + "\n";
    }
    const char *dot = std::strrchr(path, '.');
    bool xml = dot && STR_equalNoCase(dot, ".xml");
    WEB_textReply(c, xml ? "text/xml" : "text/plain", body);
}

void deleteFile(WEB_Connection &c) {
    char path[WEB_PATH_SIZE];
    if (!queryPath(c, path)) return;
    if (!WEB_requireWrites(c)) return;
    char ramName[RA_NAME_SIZE];
    bool done = false;
    // "upload" is tried first and the first successful delete ends the search, so a file of the
    // same name in "values" stays. The path is used whole: an order list must be named with its
    // ".req", which ReadFile adds itself.
    for (const char *space : {"upload", "values"})
        if (!done && WEB_ramName(ramName, sizeof ramName, space, path) && RA_existsOwned(ramName, RA_OWNER_SERVICES))
            done = RA_deleteOwned(ramName, RA_OWNER_SERVICES) >= 0;
    if (!done) {
        c.status = 500;
        return;
    }
    WEB_textReply(c, "text/plain", "Done.");
}

void ilrValues(WEB_Connection &c, bool write) {
    // Asked before the body is invited, so a refused client's items are never parsed.
    if (write && !WEB_requireWrites(c)) return;
    if (c.contentLength == 0) {
        c.status = 500;
        return;
    }
    WEB_sendContinue(c);
    if (!WEB_readBody(c, WEB_XML_LIMIT, "</body>")) return;
    std::string echo;
    echo.reserve(c.body.size() + 256);
    WEB_IlrResult r;
    // For reads the echo becomes the request with a "<v>" element put in after each name; for
    // writes it is the request unchanged. Either way it ends at "</body>", where the parser stops.
    WEB_ilrParse(c, c.body, !write, &echo, r);
    // Only the end mark counts as success. Items are handled while parsing, so values written
    // before the text broke off stay written although the answer is 500.
    if (!r.ended) {
        LOG_error(0, "ILR ReadValues RA: parsing failed in state: %s !\n",
                  (std::to_string(r.state) + ", Content-Length: " + std::to_string(c.contentLength) +
                   ", nrOfPPO: " + std::to_string(r.items) + "/" + std::to_string(r.declared))
                      .c_str());
        c.status = 500;
        return;
    }
    // A count that differs from the declared one is only logged; the reply still goes out.
    if (r.declared >= 0 && r.declared != r.items)
        LOG_error(0, "ILR ReadValues RA: Nr of PPO sucessfully parsed: %s (item_list_size)!\n",
                  (std::to_string(r.items) + "/" + std::to_string(r.declared)).c_str());
    else if (WEB_settings().debug_level > 1)
        LOG_printInt(0, "ILR ReadValues RA: Nr of PPO sucessfully parsed: %d\n", r.items);
    WEB_textReply(c, "text/xml; charset=utf-8", echo);
}

void serviceCall(WEB_Connection &c) {
    if (!WEB_requireWrites(c)) return;
    WEB_sendContinue(c);
    if (!WEB_readBody(c, WEB_XML_LIMIT, "</body>")) return;
    WEB_IlrResult r;
    // The call's parameters are written as ordinary items, without an echo. This must come before
    // the read below, which fetches the call's result.
    WEB_ilrParse(c, c.body, false, nullptr, r);
    if (!r.ended) {
        c.status = 500;
        return;
    }
    static thread_local char result[4096];
    // The buffer outlives the call, so it is cleared to keep an earlier result from showing
    // through.
    result[0] = 0;
    if (!EXTDS_readValSized("QPLib.GetFncResult", result, sizeof result)) {
        c.status = 500;
        return;
    }
    result[sizeof result - 1] = 0;
    WEB_textReply(c, "text/xml; charset=utf-8", result);
}

// A page under "cgi-bin/" whose name ends in ".htm" or ".html" (case ignored) is answered
// filled with values, after the form's values were written; 1 when the request was answered so
// (the page, or its failure's status), 0 for any other file, which goes out as it is.
int WEB_fillPageIfHtm(WEB_Connection &c, const char *relative, const std::string &form) {
    if (!endsWithHtml(relative)) return 0;
    // A page without form values is open to readers; only values to write need permission.
    // Returning 1 on refusal keeps the caller from sending the file after all.
    if (!form.empty() && !WEB_requireWrites(c)) return 1;
    // Written before the page is filled, so the page can already show the new values.
    if (!form.empty()) WEB_applyFormValues(c, form.c_str());
    std::string page;
    int filled = WEB_fillPage(c, relative, page);
    if (filled > 0) {
        c.noCache = true;
        WEB_beginReply(c, 200);
        c.reply += "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n";
        // HEAD gets the same headers, with the full page's length, but no page.
        if (c.method != WEB_HEAD) c.reply += page;
    } else {
        // A negative result keeps the status set on the connection; 0 becomes 404.
        c.status = filled < 0 ? c.status : 404;
    }
    return 1;
}

} // namespace

// ---- Escaping ---------------------------------------------------------------------------------------------

void WEB_xmlEscape(std::string &out, const char *text) {
    XML_escapeTo(out, text, XML_ESC_REPLY);
}

void WEB_xmlUnescape(char *text) {
    STR_decodeReferences(text, static_cast<int>(std::strlen(text)), STR_REF_XML_NAMES | STR_REF_BMP);
}

// ---- Item-list parse ----------------------------------------------------------------------------------------

int WEB_ilrParse(const WEB_Connection &c, const std::string &body, bool answerReads, std::string *echo,
                 WEB_IlrResult &r) {
    // The parser takes one byte at a time and ignores nesting and unknown tags. "<n>A</n>" goes
    // OUTSIDE, TAG at '<', NAME at "n>", and back OUTSIDE once the collected text ends in "</n>",
    // leaving "A".
    enum { OUTSIDE, TAG, NAME, VALUE, DELAY, SIZE };
    // The '<' is missing because OUTSIDE has consumed it. The order matters: the index picks the
    // next state below, and index 4 ends the parse.
    static constexpr const char *kTags[] = {"n>", "v>", "delay>", "item_list_size>", "/body>"};
    int state = OUTSIDE;
    std::string tag, text, name;
    for (char ch : body) {
        // Copied before the byte is handled, so an answer's "<v>" lands right after the '>' of
        // "</n>".
        if (echo) *echo += ch;
        switch (state) {
        case OUTSIDE:
            if (ch == '<') state = TAG, tag.clear();
            break;
        case TAG: {
            tag += ch;
            int match = -1;
            bool prefix = false;
            for (int i = 0; i < 5; i++) {
                if (tag == kTags[i]) match = i;
                else if (std::strncmp(kTags[i], tag.c_str(), tag.size()) == 0)
                    prefix = true;
            }
            if (match == 4) {
                r.ended = true;
                r.state = state;
                return 1;
            }
            if (match >= 0) {
                text.clear();
                state = match == 0 ? NAME : match == 1 ? VALUE : match == 2 ? DELAY : SIZE;
            } else if (!prefix) {
                // A tag is dropped as soon as it can match nothing: "<node>" fails at "no". A '<'
                // here starts a new tag at once, so "<<n>" still opens a name.
                state = ch == '<' ? (tag.clear(), TAG) : OUTSIDE;
            }
            break;
        }
        case NAME:
        case VALUE:
        case DELAY:
        case SIZE: {
            text += ch;
            const char *close = state == NAME ? "</n>" : state == VALUE ? "</v>" : state == DELAY ? "</delay>"
                                                                                            : "</item_list_size>";
            size_t cl = std::strlen(close);
            size_t limit = state == VALUE ? 4095 : 255;
            if (text.size() >= cl && text.compare(text.size() - cl, cl, close) == 0) {
                text.resize(text.size() - cl);
                if (state == NAME) {
                    // Kept beyond its element, because a following "<v>" is written to this name.
                    name = text;
                    if (answerReads) {
                        r.items++;
                        char n[WEB_NAME_SIZE];
                        STR_copy(n, name.c_str(), sizeof n);
                        WEB_xmlUnescape(n);
                        if (echo) {
                            *echo += "<v>";
                            WEB_xmlEscape(*echo, readValue(n).c_str());
                            *echo += "</v>";
                        } else {
                            readValue(n);
                        }
                    }
                } else if (state == VALUE) {
                    // Reads are counted by names, writes by values. The count rises even when the
                    // client may not write, so it tells what was parsed, not what was stored.
                    r.items++;
                    if (c.writesAllowed) {
                        char n[WEB_NAME_SIZE];
                        static thread_local char v[WEB_VALUE_SIZE];
                        STR_copy(n, name.c_str(), sizeof n);
                        STR_copy(v, text.c_str(), sizeof v);
                        // References are decoded only after the element was cut out, so an escaped
                        // "</v>" inside a value cannot end it early.
                        WEB_xmlUnescape(n);
                        WEB_xmlUnescape(v);
                        EXTDS_writeVal(n, v, writerAddress(c));
                    }
                } else if (state == SIZE) {
                    // Anything but digits gives -1, which ilrValues treats as no declared count.
                    r.declared = STR_isDigits(text.c_str()) ? std::atoi(text.c_str()) : -1;
                }
                // A delay element passes through here too; its text is consumed and has no effect.
                state = OUTSIDE;
            } else if (text.size() > limit + cl) {
                state = OUTSIDE; // too long: the element is abandoned
            }
            break;
        }
        }
        r.state = state;
    }
    return 0;
}

// ---- Dispatch -------------------------------------------------------------------------------------------------

int WEB_bodyEndsAtMark(const char *target) {
    char program[WEB_PATH_SIZE];
    if (!WEB_cgiProgram(target, program, sizeof program)) return 0;
    // The same programs whose handlers read their body up to "</body>"; keep this list in step
    // with the branches in WEB_handleCgi.
    return programIs(program, "ILRReadValues") || programIs(program, "ILRWriteValues") ||
           STR_equal(program, "QPLibService.cgi") || STR_equal(program, "QPService.cgi");
}

void WEB_handleCgi(WEB_Connection &c) {
    // Skips the 8 characters of "cgi-bin/", so the path must begin with that folder.
    const char *program = c.path + 8;
    c.noCache = true;
    bool post = c.method == WEB_POST;
    if (programIs(program, "GetSrvInfo")) {
        sendServerInfo(c);
    } else if (programIs(program, "readVal") && c.hasQuery) {
        readVal(c);
    } else if (programIs(program, "writeVal") && (c.hasQuery || post)) {
        bool cgiForm = endsWithCgi(program);
        if (post) {
            // An oversized body is refused by its declared length, before the client is told to go
            // on sending.
            if (c.contentLength >= WEB_VALUE_SIZE + WEB_NAME_SIZE) {
                c.status = 413;
                return;
            }
            if (!WEB_requireWrites(c)) return;
            WEB_sendContinue(c);
            if (!WEB_readBody(c, WEB_VALUE_SIZE + WEB_NAME_SIZE, nullptr)) return;
            writeVal(c, c.body.c_str(), cgiForm);
        } else {
            writeVal(c, c.query, cgiForm);
        }
    } else if (programIs(program, "OrderValues") && (c.hasQuery || post)) {
        if (post) {
            WEB_sendContinue(c);
            if (!WEB_readBody(c, 65536, nullptr)) return;
            orderValues(c, c.body.c_str());
        } else {
            orderValues(c, c.query);
        }
    } else if (programIs(program, "ReadFile") && c.hasQuery) {
        readFile(c);
    } else if (programIs(program, "DeleteFile") && c.hasQuery) {
        deleteFile(c);
    } else if (post && (programIs(program, "ILRReadValues") || programIs(program, "ILRWriteValues"))) {
        ilrValues(c, STR_startsWith("cgi-bin/ILRWriteValues.", c.path));
    } else if (post && (STR_equal(program, "QPLibService.cgi") || STR_equal(program, "QPService.cgi"))) {
        serviceCall(c);
    } else {
        // Pages under "cgi-bin/": filled with values; other files sent as they are.
        std::string form;
        if (post) {
            // Only pages accept a posted form; a POST to another file, or to a program name not
            // matched above, ends in 501.
            if (!endsWithHtml(c.path)) {
                c.status = 501;
                return;
            }
            WEB_sendContinue(c);
            if (!WEB_readBody(c, WEB_FORM_LIMIT, nullptr)) return;
            form = c.body;
        } else {
            // A page's query counts as form values, so even a GET with a query writes and needs
            // permission.
            form = c.query;
        }
        // The name is decoded and normalised already (WEB_cgiProgram); it may lie in a sub-folder.
        if (WEB_fillPageIfHtm(c, program, form)) return;
        WEB_sendFile(c, c.path);
    }
}
