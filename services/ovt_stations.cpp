// The station list turned into the agent's relays file and into the HTML list of relay links
// that the portal shows.
#include "services/ovt_agent.h"

#include "foundation/address_mask.h"
#include "foundation/platform_files.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "services/agent_log.h"
#include "services/web_connection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Station {
    char name[64] = "";
    char href[1024] = "";
};

struct ReadState {
    FILE *file = nullptr;
    std::vector<Station> *stations = nullptr;
    bool inStation = false;
};

int nextByte(XR_Reader *r) {
    return std::fgetc(static_cast<ReadState *>(r->user)->file);
}

bool tagIs(const char *tag, const char *name) {
    size_t n = std::strlen(name);
    return std::strncmp(tag, name, n) == 0 && (tag[n] == 0 || tag[n] == ' ' || tag[n] == '\t' || tag[n] == '/');
}

void onStart(XR_Reader *r, const char *tag) {
    auto *s = static_cast<ReadState *>(r->user);
    if (tagIs(tag, "station")) {
        s->stations->emplace_back();
        s->inStation = tag[std::strlen(tag) - 1] != '/'; // an empty element holds no fields
    }
}

void onText(XR_Reader *r, const char *text) {
    auto *s = static_cast<ReadState *>(r->user);
    if (!s->inStation || s->stations->empty()) return;
    Station &st = s->stations->back();
    if (tagIs(r->tag, "name")) STR_copy(st.name, text, sizeof st.name);
    else if (tagIs(r->tag, "href"))
        STR_copy(st.href, text, sizeof st.href);
}

void onEnd(XR_Reader *r, const char *tag) {
    auto *s = static_cast<ReadState *>(r->user);
    if (tagIs(tag, "station")) s->inStation = false;
}

// The stations of the list, numbered from 0 in file order; false when the file cannot be read.
bool readStations(const char *path, std::vector<Station> &out) {
    FILE *f = path && *path ? SYS_fopen(path, "rb") : nullptr;
    if (!f) return false;
    auto reader = std::make_unique<XR_Reader>();
    static thread_local char text[8192];
    ReadState state{f, &out, false};
    XR_init(reader.get());
    reader->user = &state;
    reader->next = nextByte;
    reader->text = text;
    reader->textCapacity = sizeof text;
    reader->onStart = onStart;
    reader->onText = onText;
    reader->onEnd = onEnd;
    XR_run(reader.get());
    std::fclose(f);
    return true;
}

// Whether a station gets a relay (and so a line in the relays file and a link in the list): an
// address, on one line, with no '@' anywhere (one may end a user part, whatever the address begins
// with), whose host is host[:port] and no IPv6 literal (the agent reaches IPv4 hosts).
bool relayed(const char *href) {
    // A line end inside an address would start a line of its own in the file.
    return href[0] && !std::strpbrk(href, "\r\n") && !AGT_hasUserInfo(href) && AGT_authorityIsHostPort(href) &&
           !AGT_authorityIsIpv6(href);
}

// Text for an HTML attribute or element.
std::string html(const char *text) {
    std::string out;
    WEB_htmlEscape(out, text);
    return out;
}

} // namespace

int OvtAgent_writeRelaysFile(const char *relaysFile, const char *stationFile, int debug) {
    OVTLOG_write(0, "Parse file for relay: %s\n", stationFile ? stationFile : "");
    std::vector<Station> stations;
    if (!readStations(stationFile, stations)) return 0;
    // Written whole or not at all, the owner's alone: a half-written file would send relays to
    // the wrong targets.
    char temporary[SYS_PATH_SIZE];
    FILE *f = SYS_beginPrivateSave(relaysFile, temporary, sizeof temporary);
    if (!f) {
        OVTLOG_error(errno, "Cannot write the relays file %s\n", relaysFile);
        return -1;
    }
    const bool log = debug || OVTLOG_isOn();
    for (size_t i = 0; i < stations.size(); i++) {
        const Station &st = stations[i];
        if (!st.href[0] || std::strpbrk(st.href, "\r\n")) continue;
        if (AGT_hasUserInfo(st.href)) {
            // The relay passes the portal's requests as they come; it logs in nowhere itself.
            OVTLOG_errorInt(0, "Station %d: an address with a user and password is not relayed\n", static_cast<int>(i));
            continue;
        }
        if (!AGT_authorityIsHostPort(st.href)) {
            // Named by its number only: such an address may be one whose password holds a '/'.
            OVTLOG_errorInt(0, "Station %d: an address whose host is not host[:port] is not relayed\n",
                            static_cast<int>(i));
            continue;
        }
        if (AGT_authorityIsIpv6(st.href)) {
            OVTLOG_errorInt(0, "Station %d: an IPv6 address is not relayed (the agent reaches IPv4 hosts)\n",
                            static_cast<int>(i));
            continue;
        }
        std::fprintf(f, "%d=%s\n", static_cast<int>(i), st.href);
        if (log) {
            OVTLOG_writeInt(0, "%d: ", static_cast<int>(i));
            OVTLOG_write(0, " %s ", st.name);
            OVTLOG_write(0, "%s\n", st.href);
        }
    }
    // A write that failed leaves its mark on the stream: the old file stays.
    if (!SYS_endPrivateSave(f, temporary, relaysFile)) {
        OVTLOG_error(0, "Cannot write the relays file %s\n", relaysFile);
        return -1;
    }
    OvtAgent_forgetRelayCache();
    return static_cast<int>(stations.size());
}

int OvtAgent_writeStationHtml(const char *htmlFile, const char *stationFile, const char *portal, const char *tunnelId) {
    OVTLOG_write(0, "Parse file for HTML: %s\n", stationFile ? stationFile : "");
    std::vector<Station> stations;
    if (!readStations(stationFile, stations)) return 0;
    AGT_Address address;
    AGT_parseAddress(portal, &address);
    std::string page =
        "<!DOCTYPE html>\n<html>\n<head>\n<title>OVT List</title>\n"
        "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n"
        "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"kwk_stlist.css\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += std::string("<base href=\"") + (address.tls ? "https" : "http") + "://" + html(address.hostPort) +
            "/remote/" + html(tunnelId) + "/\">\n";
    page += "</head>\n<body>\n<ul>\n";
    for (size_t i = 0; i < stations.size(); i++) {
        const Station &st = stations[i];
        const char *href = st.href;
        if (!relayed(href)) continue;
        if (!STR_startsWithNoCase("http://", href) && !STR_startsWithNoCase("https://", href)) continue;
        AGT_AddressParts parts;
        AGT_splitAddress(href, std::strlen(href), &parts);
        // The link's path: what follows the host's '/' (or the query or fragment that follows the
        // host at once). The portal shows the list to its users: the path is shown as the one rule
        // of what may be shown has it in the whole address (a page password of the query hidden),
        // and the name by that rule; the relays file, the owner's alone, keeps the target, and the
        // relay sends a station its own path for the link (ovt_relay.cpp).
        const size_t path = parts.hostEnd + (href[parts.hostEnd] == '/' || href[parts.hostEnd] == '\\' ? 1 : 0);
        page += " <li> <a href=\"relay/" + std::to_string(i) + "/" + html(MASK_textFrom(href, path).c_str()) + "\">" +
                html(st.name[0] ? MASK_text(st.name).c_str() : "name") + "</a> </li>\n";
    }
    page += "</ul>\n</body>\n</html>";
    char out[SYS_PATH_SIZE];
    SYS_makeAbsPath(out, htmlFile);
    FILE *f = SYS_fopenAbs(out, "wb");
    const bool written = f && std::fwrite(page.data(), 1, page.size(), f) == page.size();
    if (!f || std::fclose(f) != 0 || !written) {
        OVTLOG_error(errno, "Cannot write the station list page %s\n", htmlFile);
        return -1;
    }
    return static_cast<int>(stations.size());
}

int OvtAgent_updateFromStationFile(const char *stationFile, const char *htmlFile) {
    const OvtAgent_Settings s = OvtAgent_settings();
    int count = 0;
    if (s.relaysFile[0]) count = OvtAgent_writeRelaysFile(s.relaysFile, stationFile, s.debug);
    if (count >= 0 && s.tunnelhost[0] && s.tunnelId[0])
        count = OvtAgent_writeStationHtml(htmlFile && *htmlFile ? htmlFile : "kwk_stlist.html", stationFile,
                                          s.tunnelhost, s.tunnelId);
    return count;
}
