// The settings file and the profile are edited by hand: feed the document
// loader arbitrary bytes, then write what it kept and read that back.
#include "foundation/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = "/tmp/qp_fuzz_xdoc_" + std::to_string(getpid()) + ".xml";
    static const std::string out = in + ".out";
    FILE *f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    XDOC_Document *doc = XDOC_load(in.c_str());
    if (XDOC_isValid(doc)) {
        XDOC_Node *root = XDOC_root(doc);
        XDOC_findChild(root, "version", 0);
        for (int i = 0; i < XDOC_contentCount(root); i++) {
            char buf[64];
            XDOC_itemText(&XDOC_contents(root)[i], buf, sizeof buf, 0);
        }
        XDOC_save(doc, out.c_str(), 1, XDOC_TARGET_FILE);
        XDOC_free(XDOC_load(out.c_str()));
    }
    XDOC_free(doc);
    return 0;
}
