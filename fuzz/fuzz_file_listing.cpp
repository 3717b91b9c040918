// The HTTP file commander's listings come from the controller ("cgi-bin/FileOps.exe"): a folder's
// listing becomes a pane's text and a tree listing becomes local paths to copy to. Neither may
// carry anything but plain names, nor lead out of the folder the copy goes to.
//
// Input: the listing; its first line also serves as the folder the tree was asked for.
#include "hmi/file_commander.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool plain(const std::string &part) {
    return !part.empty() && part != "." && part != ".." &&
           part.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string reply(reinterpret_cast<const char *>(data), size);
    const std::string pane = HFT_paneListing(reply);
    for (size_t at = 0; at < pane.size();) {
        const size_t end = pane.find('\n', at);
        if (end == std::string::npos) __builtin_trap(); // every line is ended
        const std::string line = pane.substr(at, end - at);
        if (!plain(!line.empty() && line[0] == '/' ? line.substr(1) : line)) __builtin_trap();
        at = end + 1;
    }

    const std::string source = reply.substr(0, reply.find('\n'));
    const std::string target = "/srv/panel/copy";
    for (size_t at = 0; at <= reply.size();) {
        size_t end = reply.find('\n', at);
        if (end == std::string::npos) end = reply.size();
        const std::string local = HFT_treeTarget(source, target, reply.substr(at, end - at));
        at = end + 1;
        if (local.empty()) continue;
        if (local.compare(0, target.size() + 1, target + "/") != 0) __builtin_trap();
        for (size_t s = target.size() + 1;;) {
            const size_t e = local.find('/', s);
            if (!plain(local.substr(s, e == std::string::npos ? std::string::npos : e - s))) __builtin_trap();
            if (e == std::string::npos) break;
            s = e + 1;
        }
    }
    return 0;
}
