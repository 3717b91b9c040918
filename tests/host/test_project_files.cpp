// What a project brings besides its pages, as the running engine takes it: the symbol file and
// the language file that the start page names, layer pages and a keypad page beside the start
// page, the page a controller value names, and the engine clock of the system variables.
#include "host_harness.h"
#include "host_values.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using qpt::PageBuilder;

struct Rgb {
    int r, g, b;
    uint32_t pixel() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
};

std::string bytesOf(const PageBuilder &b) {
    return std::string(b.bytes().begin(), b.bytes().end());
}

// A painter of a class named by text at (x, y, w, h).
void painter(PageBuilder &b, const char *cls, int x, int y, int w, int h) {
    PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = cls;
    b.painter(p);
}

// A filled rectangle in colour c.
void rectangle(PageBuilder &b, int x, int y, int w, int h, Rgb c) {
    b.interiorColour(c.r, c.g, c.b).outlineColour(c.r, c.g, c.b);
    painter(b, "XRectangleP", x, y, w, h);
    b.listsHeader(5).count(0).count(0).count(0);
}

class ProjectFiles : public ::testing::Test {
  protected:
    // The project: its start page and pages in dir(); the host opens the start page.
    void SetUp() override {
        qpt::clearHostValues();
        std::filesystem::create_directories(dir());
    }
    void TearDown() override {
        if (host_) {
            if (HasFailure()) host_->writePng(qpt::pictureDir() + "/" + testName() + ".png");
            host_->shutdown();
        }
    }
    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    // The engine's working folder, where files that are not pages are looked for.
    static std::string workDir() { return qpt::testDir() + "/engine/"; }
    // Each test's project in a folder of its own: no test finds what another one left.
    virtual std::string dir() const { return workDir() + testName() + "/"; }
    void write(const std::string &path, const std::string &bytes) { ASSERT_TRUE(qpt::writeFile(path, bytes)) << path; }
    void start(const std::string &params, const std::string &mainPage) {
        write(dir() + "Main.teq", mainPage);
        write(dir() + "Start.html", "<html><body><applet code=\"torvaneVelk.class\">"
                                    "<param name=\"ProjectName\" value=\"Files\">"
                                    "<param name=\"MainTEQName\" value=\"Main.teq\">"
                                    "<param name=\"Period\" value=\"100\">" +
                                        params + "</applet></body></html>");
        qpt::HostOptions o;
        o.url = dir() + "Start.html";
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
    }
    static std::string param(const std::string &name, const std::string &value) {
        return "<param name=\"" + name + "\" value=\"" + value + "\">";
    }
    std::string read(const char *name, int kind) {
        char out[256] = "";
        QPL_read(name, out, sizeof out, kind);
        return out;
    }
    // Pixels of the host surface in (x, y, w, h) that are not white.
    int darkIn(int x, int y, int w, int h) const {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (host_->pixel(i, j) != 0xFFFFFF) n++;
        return n;
    }
    unsigned number(const char *name) { return unsigned(std::strtoul(read(name, 5).c_str(), nullptr, 10)); }
    std::unique_ptr<qpt::Host> host_;
};

// The start page names a symbol file: a page's process value named by its symbol is read from
// the host by the symbol's address.
TEST_F(ProjectFiles, SymbolFileOfTheStartPage) {
    write(workDir() + "Symbols.tcr", "#!-- VERSION = 2\nLevel;DB1.W4;0;100;int\n");
    qpt::setHostValue("DB1.W4", "80");
    PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(0, 0, 0);
    painter(b, "XRectangleP", 20, 20, 100, 50);
    b.listsHeader(5).count(0).count(1);
    b.varint(1).varint(39).colourOperand(0, 255, 0).leaf(4, 1, "Level", 3, "50"); // green above 50
    b.count(0).endMarker();
    start(param("InitPPOASCIIName", "Symbols.tcr"), bytesOf(b));
    EXPECT_EQ(host_->waitForPixel(60, 40, 0x00FF00), 0x00FF00u) << "Level is read as DB1.W4";
    EXPECT_EQ(read("Level", 1), "80") << "the host reads by the symbol's name too";
    EXPECT_EQ(read("DB1.W4", 1), "80");
}

// Writing "@LANGUAGE" loads the language file: language operands, "HTML_" texts and the page's
// text field show its texts, and the page is drawn again in the new language.
TEST_F(ProjectFiles, LanguageFileChangesTheShownTexts) {
    write(workDir() + "de.csv", "LANG_SYMB;DE\nGreeting;Guten Tag, liebe Bedienerin und lieber Bediener\n");
    PageBuilder b;
    b.header().dimension(400, 100).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    painter(b, "TextFieldP", 0, 0, 400, 40);
    b.listsHeader(5).count(0).count(3);
    b.varint(1).varint(5).operand(2, "Greeting").leaf(1, 3, "1", 3, "1"); // the text: a language text
    b.varint(0).varint(6).operand(3, "");
    b.varint(0).varint(7).operand(3, "");
    b.count(0).endMarker();
    start("", bytesOf(b));
    ASSERT_EQ(host_->waitForPixel(2, 50, 0xFFFFFF), 0xFFFFFFu) << "the page below the field";
    const int darkBefore = darkIn(0, 0, 400, 40);
    EXPECT_EQ(read("Greeting", 2), "Greeting") << "no language file yet: the name itself";

    ASSERT_EQ(QPL_write("@LANGUAGE", "de.csv", 5), 1);
    EXPECT_EQ(read("Greeting", 2), "Guten Tag, liebe Bedienerin und lieber Bediener");
    EXPECT_EQ(read("[@HTML_Greeting@]", 2), "[Guten Tag, liebe Bedienerin und lieber Bediener]");
    EXPECT_EQ(read("Value is out of range!", 2), "Der Wert liegt außerhalb der gültigen Grenzen!")
        << "the entry-error texts of the language";
    int darkAfter = darkBefore;
    host_->pollUntil(
        [&](int code) {
            if (code == QPL_UPDATE_PAINT) host_->paint();
            darkAfter = darkIn(0, 0, 400, 40);
            return darkAfter > darkBefore + 100;
        },
        5000);
    EXPECT_GT(darkAfter, darkBefore + 100) << "the longer German text is drawn";
}

// Layer and dialog pages are pages of the project: they are found beside the start page, not
// in the engine's working folder.
class PagesBesideTheStartPage : public ProjectFiles {
  protected:
    std::string dir() const override { return workDir() + "beside/" + testName() + "/"; }
};

TEST_F(PagesBesideTheStartPage, BackgroundAndForegroundPages) {
    PageBuilder back;
    back.header().dimension(400, 300);
    rectangle(back, 10, 10, 100, 100, {0, 0, 255});
    back.endMarker();
    write(dir() + "Back.teq", bytesOf(back));
    PageBuilder front;
    front.header().dimension(400, 300);
    rectangle(front, 50, 50, 20, 20, {255, 0, 0});
    front.endMarker();
    write(dir() + "Front.teq", bytesOf(front));
    PageBuilder broken;
    broken.header().dimension(400, 300);
    rectangle(broken, 200, 150, 50, 50, {0, 255, 0});
    broken.element(23).byte(0x01); // a painter cut short: the page fails
    write(dir() + "Broken.teq", bytesOf(broken));

    PageBuilder main;
    main.header().dimension(400, 300).background(255, 255, 255);
    main.layer(1, "Back.teq").layer(0, "Front.teq");
    rectangle(main, 40, 40, 40, 40, {0, 128, 0});
    main.endMarker();
    start("", bytesOf(main));
    EXPECT_EQ(host_->waitForPixel(20, 20, 0x0000FF), 0x0000FFu) << "the background page";
    EXPECT_EQ(host_->pixel(45, 45), 0x008000u) << "the page over its background";
    EXPECT_EQ(host_->pixel(55, 55), 0xFF0000u) << "the foreground over the page";

    // A background that fails to read leaves none of its objects: the page shows alone.
    PageBuilder second;
    second.header().dimension(400, 300).background(255, 255, 255);
    second.layer(1, "Broken.teq");
    rectangle(second, 300, 10, 20, 20, {0, 0, 0});
    second.endMarker();
    write(dir() + "Second.teq", bytesOf(second));
    QPL_viewJump("Second.teq");
    EXPECT_EQ(host_->waitForPixel(310, 20, 0x000000), 0x000000u);
    EXPECT_EQ(host_->pixel(220, 170), 0xFFFFFFu) << "nothing of the broken background";
}

// A keypad page opens centred in the view (the keypad containers give it no position).
TEST_F(PagesBesideTheStartPage, KeypadOpensCentred) {
    PageBuilder keypad;
    keypad.header().dimension(200, 100).background(0, 0, 255);
    keypad.endMarker();
    write(dir() + "keypad.teq", bytesOf(keypad));
    PageBuilder main;
    main.header().dimension(800, 600).background(255, 255, 255);
    main.endMarker();
    start("", bytesOf(main));
    ASSERT_EQ(host_->waitForPixel(400, 300, 0xFFFFFF), 0xFFFFFFu);
    QPL_viewJump("keypad.teq");
    EXPECT_EQ(host_->waitForPixel(300, 250, 0x0000FF), 0x0000FFu) << "its top left corner";
    EXPECT_EQ(host_->pixel(499, 349), 0x0000FFu) << "its bottom right corner";
    EXPECT_EQ(host_->pixel(299, 250), 0xFFFFFFu);
    EXPECT_EQ(host_->pixel(300, 249), 0xFFFFFFu);
    EXPECT_EQ(host_->pixel(500, 349), 0xFFFFFFu);
    EXPECT_EQ(host_->pixel(499, 350), 0xFFFFFFu);
}

// A name found both beside the start page and in the working folder is the project's own: pages
// and the project's other files (here its style sheet) open beside the start page first. (A
// folder of its own: the tests of a fixture run side by side and each writes its start page.)
class StartPageFolder : public ProjectFiles {
  protected:
    std::string dir() const override { return workDir() + "first/"; }
};

TEST_F(StartPageFolder, ComesBeforeTheWorkingFolder) {
    const std::string styles = "SC_Styles.css", other = "Other.teq";
    auto page = [](uint8_t r, uint8_t g, uint8_t b) {
        PageBuilder p;
        p.header().dimension(200, 100).background(r, g, b).endMarker();
        return bytesOf(p);
    };
    write(workDir() + styles, "css_kwdropshadow_x { filter: working; }");
    write(dir() + styles, "css_kwdropshadow_x { filter: project; }");
    write(workDir() + other, page(255, 0, 0));
    write(dir() + other, page(0, 0, 255));
    start("", page(255, 255, 255));
    ASSERT_EQ(host_->waitForPixel(10, 10, 0xFFFFFF), 0xFFFFFFu);
    EXPECT_EQ(read("css_kwdropshadow_x", 5), "filter: project;");
    QPL_viewJump(other.c_str());
    EXPECT_EQ(host_->waitForPixel(10, 10, 0x0000FF), 0x0000FFu);
    std::filesystem::remove(workDir() + styles);
    std::filesystem::remove(workDir() + other);
}

// A start page whose folder lacks its page (named relative to the working folder, as an operator
// types it) fails to load with its reason: the working folder's page of the same name belongs to
// another project and is never shown.
class LackingPage : public ProjectFiles {
  protected:
    std::string dir() const override { return workDir() + "lacking/"; }
};

TEST_F(LackingPage, IsAFailedLoadNotTheWorkingFoldersPage) {
    PageBuilder other;
    other.header().dimension(200, 100).background(255, 0, 0).endMarker();
    write(workDir() + "Main.teq", bytesOf(other));
    write(dir() + "Start.html", "<html><body><applet code=\"torvaneVelk.class\">"
                                "<param name=\"ProjectName\" value=\"Files\">"
                                "<param name=\"MainTEQName\" value=\"Main.teq\">"
                                "<param name=\"Period\" value=\"100\"></applet></body></html>");
    qpt::HostOptions o;
    o.url = "lacking/Start.html";
    host_ = std::make_unique<qpt::Host>(o);
    ASSERT_EQ(host_->init(), 1);
    host_->start();
    EXPECT_TRUE(host_->waitUntil([&] { return host_->status().error == 2; }, 8000))
        << "file not found, not " << host_->status().error;
    EXPECT_EQ(host_->countPixels(0xFF0000), 0) << "the other project's page";
    std::filesystem::remove(workDir() + "Main.teq");
}

// The page named by the controller's page value ("MirrorPPOName") is opened when it differs
// from the shown page.
TEST_F(ProjectFiles, PageValueSwitchesThePage) {
    PageBuilder second;
    second.header().dimension(200, 100).background(0, 0, 255).endMarker();
    write(dir() + "Second.teq", bytesOf(second));
    PageBuilder main;
    main.header().dimension(200, 100).background(255, 255, 255).endMarker();
    qpt::setHostValue("ShownPage", "Main");
    start(param("MirrorPPOName", "ShownPage"), bytesOf(main));
    ASSERT_EQ(host_->waitForPixel(10, 10, 0xFFFFFF), 0xFFFFFFu);
    qpt::setHostValue("ShownPage", "Second"); // ".teq" added
    EXPECT_EQ(host_->waitForPixel(10, 10, 0x0000FF), 0x0000FFu);
    host_->pollForCode(QPL_UPDATE_VIEW, 3000);
    ASSERT_NE(host_->status().view, nullptr);
    EXPECT_STREQ(host_->status().view, "Second.teq");
    qpt::setHostValue("ShownPage", "SECOND"); // the shown page in another case: no change
    EXPECT_EQ(host_->waitForPixel(10, 10, 0xFFFFFF, 500), 0x0000FFu);
}

// The engine clock runs with the main loop: the cycle counter counts cycles, the running time
// and the inactivity seconds count seconds, and "BLINKCO" alternates.
TEST_F(ProjectFiles, SystemVariableTimeAdvancesOverCycles) {
    PageBuilder main;
    main.header().dimension(200, 100).background(255, 255, 255).endMarker();
    start("", bytesOf(main));
    ASSERT_EQ(host_->waitForPixel(10, 10, 0xFFFFFF), 0xFFFFFFu);
    const unsigned cycles = number("AUTOINCRCO");
    host_->pollUntil([&](int) { return number("AUTOINCRCO") >= cycles + 3; }, 5000);
    EXPECT_GE(number("AUTOINCRCO"), cycles + 3);
    host_->pollUntil([&](int) { return number("QP_RunningTime") >= 1; }, 5000);
    EXPECT_GE(number("QP_RunningTime"), 1u);
    EXPECT_GE(number("QP_InactivityCounter"), 1u);
    const std::string blink = read("BLINKCO", 5);
    host_->pollUntil([&](int) { return read("BLINKCO", 5) != blink; }, 5000);
    EXPECT_NE(read("BLINKCO", 5), blink);
}

} // namespace
