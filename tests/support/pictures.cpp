/*
 * Has PIL decode picture files in a Python process and packs the result into 32-bit words, so that
 * a decoder under test can be checked against an independent one. The generated script sends sizes
 * back on standard output and pixels through pilN.raw files in the test folder, with the index in
 * the list tying both to a path. Bitmaps from the engine are brought into the same word layout.
 */
#include "pictures.h"

#include "graphics/images.h"
#include "port/raster/raster.h"
#include "test_env.h"

#include <unistd.h>

#include <cstdio>

namespace qpt {

// The script is saved under a fresh number, so a later call in the same process does not overwrite
// an earlier script. What a script printed before failing is dropped.
std::string python(const std::string &script) {
    static int counter = 0;
    const std::string path = testDir() + "/script" + std::to_string(counter++) + ".py";
    if (!writeFile(path, script)) return "";
    // Debian's interpreter, which python3-pil serves, even when another python3 comes first
    // on the PATH.
    const char *interpreter = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string cmd = "cd '" + testDir() + "' && " + interpreter + " '" + path + "'";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : "";
}

std::vector<Picture> pilDecode(const std::vector<std::string> &paths) {
    std::string script = "from PIL import Image\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string raw = testDir() + "/pil" + std::to_string(i) + ".raw";
        // The try block is per file: an unreadable picture prints "0 0" instead of ending the
        // script, so the size lines stay in step with paths.
        script += "try:\n    im = Image.open(r'" + paths[i] + "').convert('RGBA')\n    open(r'" + raw +
                  "', 'wb').write(im.tobytes())\n    print(im.size[0], im.size[1])\n"
                  "except Exception:\n    print(0, 0)\n";
    }
    const std::string sizes = python(script);
    std::vector<Picture> out(paths.size());
    const char *at = sizes.c_str();
    for (size_t i = 0; i < paths.size(); ++i) {
        Picture &p = out[i];
        int used = 0;
        // %n stores how many characters were consumed and is not counted in the result, hence 2.
        // The next %d skips the newline left before it.
        if (std::sscanf(at, "%d %d%n", &p.w, &p.h, &used) != 2) break;
        at += used;
        const std::string bytes = readFile(testDir() + "/pil" + std::to_string(i) + ".raw");
        // A 3 x 2 picture must have 24 bytes. A "0 0" line or a wrong length leaves an empty
        // Picture in that slot, and the others are still read.
        if (p.w <= 0 || bytes.size() != size_t(p.w) * size_t(p.h) * 4) {
            p = Picture{};
            continue;
        }
        p.argb.resize(size_t(p.w) * size_t(p.h));
        for (size_t k = 0; k < p.argb.size(); ++k) {
            auto b = [&](size_t j) { return uint32_t(static_cast<uint8_t>(bytes[4 * k + j])); };
            // PIL writes R, G, B, A, so bytes 10 20 30 FF (hex) become 0xFF102030. Going through
            // uint8_t keeps bytes above 0x7F from being sign-extended.
            p.argb[k] = b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2);
        }
    }
    return out;
}

Picture pilDecode(const std::string &path) { return pilDecode(std::vector<std::string>{path})[0]; }

std::string startPage(const std::string &mainTeq) {
    return "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Pictures\">"
           "<param name=\"Period\" value=\"100\"><param name=\"MainTEQName\" value=\"" +
           mainTeq + "\"></applet></body></html>";
}

Picture pixelsOf(const GW_Image *image) {
    Picture p;
    if (!image || !image->bitmap) return p;
    const RS_Surface *s = image->bitmap;
    p.w = s->width;
    p.h = s->height;
    // Rows are stride words apart, which may exceed the width. The top byte is replaced by 0xFF,
    // so alpha plays no part in comparisons.
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x) p.argb.push_back(0xff000000u | (s->pixels[size_t(y) * size_t(s->stride) + size_t(x)] & 0xffffff));
    return p;
}

} // namespace qpt
