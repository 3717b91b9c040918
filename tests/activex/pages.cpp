// qpax_test_pages: writes the project the control's end-to-end run opens.
//
//   qpax_test_pages FOLDER BASE_URL
//
// Start.html opens Main.teq (240 x 160, white), a page of live values: a red rectangle at
// (20, 20, 100 x 50) whose click writes Pump = 1 to the controller, a blue one at (140, 20,
// 80 x 50) whose click opens BASE_URL "Second.html", which opens Second.teq (green), and a
// viewer at (20, 90, 200 x 50) that shows the controller's value of Pump. Static.html opens
// Static.teq (240 x 160, pale yellow), a page without values: two rectangles, nothing changes.
#include "page_builder.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool write(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string bytes(const qpt::PageBuilder &b) {
    return std::string(b.bytes().begin(), b.bytes().end());
}

std::string startPage(const std::string &teq) {
    return "<html><body><applet code=\"torvaneVelk.class\" width=\"240\" height=\"160\">"
           "<param name=\"ProjectName\" value=\"Control\"><param name=\"MainTEQName\" value=\"" +
           teq + "\"><param name=\"Period\" value=\"100\"></applet></body></html>";
}

// A rectangle whose release writes source into destination (operand kinds as the pages use them).
void clickRectangle(qpt::PageBuilder &b, int x, int y, int w, int h, int dstKind, const std::string &dst,
                    const std::string &src) {
    qpt::PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = "XRectangleP";
    b.painter(p);
    b.listsHeader(5).count(1);
    b.varint(0).varint(1).varint(2).operand(dstKind, dst).operand(3, src).count(0); // MOUSE_UP
    b.count(0).count(0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qpax_test_pages FOLDER BASE_URL\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/", base = argv[2];
    constexpr int kProcessValue = 1, kUrlJump = 7;

    qpt::PageBuilder main;
    main.header().dimension(240, 160).background(255, 255, 255);
    main.interiorColour(255, 0, 0).outlineColour(255, 0, 0);
    clickRectangle(main, 20, 20, 100, 50, kProcessValue, "Pump", "1");
    main.interiorColour(0, 0, 255).outlineColour(0, 0, 255);
    clickRectangle(main, 140, 20, 80, 50, kUrlJump, "", base + "Second.html");
    main.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    main.valueViewer(20, 90, 200, 50, "Pump");
    main.endMarker();

    qpt::PageBuilder still;
    still.header().dimension(240, 160).background(255, 255, 200);
    still.interiorColour(0, 128, 128).outlineColour(0, 0, 0);
    clickRectangle(still, 30, 30, 80, 90, kProcessValue, "Unused", "1");
    still.interiorColour(128, 0, 128).outlineColour(128, 0, 128);
    clickRectangle(still, 130, 60, 90, 40, kProcessValue, "Unused", "2");
    still.endMarker();

    qpt::PageBuilder second;
    second.header().dimension(240, 160).background(0, 160, 0).endMarker();

    const bool ok = write(folder + "Start.html", startPage("Main.teq")) && write(folder + "Main.teq", bytes(main)) &&
                    write(folder + "Second.html", startPage("Second.teq")) &&
                    write(folder + "Second.teq", bytes(second)) &&
                    write(folder + "Static.html", startPage("Static.teq")) && write(folder + "Static.teq", bytes(still));
    if (!ok) std::fprintf(stderr, "qpax_test_pages: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
