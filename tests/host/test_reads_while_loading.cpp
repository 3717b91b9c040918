// A host that reads process values from its own thread while the engine loads pages of a few
// thousand values: each read of a name the poll does not know yet registers it, on the host's
// thread, while the engine thread reads the page's texts into the same page memory. Both roads
// of the item lists (GET and POST orders) and both HTTP clients. Nothing may be lost or broken:
// the process lives, every page comes up, and the host's and the page's values read back.
// What a host reads is what was read: a value the controller has not answered yet (a name read
// first, a page just opened) reads nothing, not an empty value. System variables that answer the
// page's state are read while pages change, on the host's thread from what the engine thread
// keeps for it (the ThreadSanitizer run holds this).
#include "demo_host.h"
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace qpt::demo;

constexpr int kPageValues = 2500, kHostNames = 1500;

std::string pageName(char page, int i) {
    char n[32];
    std::snprintf(n, sizeof n, "Pg%c_%04d", page, i);
    return n;
}

std::string hostName(int i) {
    char n[32];
    std::snprintf(n, sizeof n, "Host_%04d", i);
    return n;
}

std::vector<uint8_t> valuePage(char page) {
    qpt::PageBuilder b;
    b.header().dimension(800, 480).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    for (int i = 0; i < kPageValues; ++i) b.valueViewer(i % 50 * 16, i / 50 * 9, 16, 9, pageName(page, i));
    b.endMarker();
    return b.bytes();
}

// Page after page for a while, a jump every period, the host updating and painting meanwhile:
// each load clears the page memory and fills it anew.
void changePages(qpt::Host &h, std::chrono::seconds total, std::chrono::milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + total;
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        QPL_viewJump(n & 1 ? "Main.teq" : "Other.teq");
        const auto next = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < next) {
            h.update();
            h.paint();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

struct Road {
    const char *name;
    const char *mfcHttp;    // "mfc_http_en": 3 libcurl, 0 the own client
    const char *caps;       // the controller's capability lines: a web server that takes POSTed orders
};

class ReadsWhileLoading : public ::testing::TestWithParam<Road> {};

TEST_P(ReadsWhileLoading, HostRegistersNamesWhilePagesLoad) {
    const std::string root = qpt::testDir() + "/reads_while_loading_" + GetParam().name + "/";
    ASSERT_TRUE(qpt::writeProjectFolder(
        root, valuePage('A'),
        "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Load\">"
        "<param name=\"Period\" value=\"100\"><param name=\"MainTEQName\" value=\"Main.teq\"></applet></body></html>"));
    const std::vector<uint8_t> other = valuePage('B');
    ASSERT_TRUE(qpt::writeFile(root + "Other.teq", std::string(other.begin(), other.end())));
    std::string values;
    for (int i = 0; i < kPageValues; ++i)
        values += pageName('A', i) + "=" + std::to_string(i) + "\n" + pageName('B', i) + "=" + std::to_string(i) + "\n";
    for (int i = 0; i < kHostNames; ++i) values += hostName(i) + "=h" + std::to_string(i) + "\n";
    qpt::ControllerOptions co;
    co.root = root;
    co.values = values;
    co.caps = GetParam().caps;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());

    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_TRUE(h.waitUntil([] { return readValue(pageName('A', 0).c_str()) == "0"; })) << h.logText();

    // The host's reader: names of its own, which the poll learns from its reads, and the page's.
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        for (int i = 0; !stop.load(); ++i) {
            char out[64];
            QPL_read(hostName(i % kHostNames).c_str(), out, sizeof out, kProcessValue);
            QPL_read(pageName(i & 1 ? 'A' : 'B', i % kPageValues).c_str(), out, sizeof out, kProcessValue);
            reads++;
        }
    });
    // Page after page while it reads.
    changePages(h, std::chrono::seconds(5), std::chrono::milliseconds(120));
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 100);

    // Settled on one page, its values and the host's come from the controller.
    QPL_viewJump("Other.teq");
    EXPECT_TRUE(h.waitUntil([&] {
        return readValue(pageName('B', kPageValues - 1).c_str()) == std::to_string(kPageValues - 1) &&
               readValue(hostName(7).c_str()) == "h7";
    })) << readValue(pageName('B', kPageValues - 1).c_str()) << " / " << readValue(hostName(7).c_str()) << "\n"
        << h.logText();
    h.shutdown();
}

// A value the controller has not answered reads nothing (0, dst empty), never as an empty value
// that was read: the first read of a name (which registers it), and every value of a page just
// opened while the controller answers no read. Once answered it reads 1 with its text.
TEST(HostReads, AValueReadsOnlyOnceTheControllerAnsweredIt) {
    const std::string root = qpt::testDir() + "/answered/";
    qpt::PageBuilder main, other;
    main.header().dimension(800, 480).background(255, 255, 255).valueViewer(10, 10, 200, 40, "Level").endMarker();
    other.header().dimension(800, 480).background(0, 0, 255).valueViewer(10, 10, 200, 40, "Level").endMarker();
    ASSERT_TRUE(qpt::writeProjectFolder(
        root, main.bytes(),
        "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Answered\">"
        "<param name=\"Period\" value=\"100\"><param name=\"MainTEQName\" value=\"Main.teq\"></applet></body></html>"));
    ASSERT_TRUE(qpt::writeFile(root + "Other.teq", std::string(other.bytes().begin(), other.bytes().end())));
    qpt::ControllerOptions co;
    co.root = root;
    co.values = "Level=24\nFresh=7\n";
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    qpt::Host h(hostOptions(plc));
    ASSERT_EQ(h.init(), 1);
    h.start();
    struct Read {
        int result;
        std::string text;
    };
    const auto read = [](const char *name) {
        char out[64] = "dirty";
        const int r = QPL_read(name, out, sizeof out, kProcessValue);
        return Read{r, out};
    };
    ASSERT_TRUE(h.waitUntil([&] { return read("Level").result == 1; })) << h.logText();
    EXPECT_EQ(read("Level").text, "24");

    // The first read of a name registers it: nothing was read yet.
    Read first = read("Fresh");
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.text, "");
    Read later{0, ""};
    ASSERT_TRUE(h.waitUntil([&] {
        later = read("Fresh");
        return later.result == 1;
    })) << h.logText();
    EXPECT_EQ(later.text, "7") << "read 1 only with the controller's answer";

    // The controller answers no read: the page opened now has no value read, for as long as
    // that lasts (its failure limit passes meanwhile), and gets it once the controller answers.
    ASSERT_EQ(plc.control("reads&mode=fail"), "Done.");
    QPL_viewJump("Other.teq");
    const auto page = [] {
        char out[64] = "";
        QPL_read("@CURRENT_PAGE", out, sizeof out, 5);
        return std::string(out);
    };
    ASSERT_TRUE(h.waitUntil([&] { return page() == "Other.teq"; })) << h.logText();
    ASSERT_TRUE(h.waitUntil([&] { return read("Level").result == 0; })) << "the new page's value reads as read";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        const Read r = read("Level");
        ASSERT_EQ(r.result, 0) << r.text;
        ASSERT_EQ(r.text, "");
        h.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(plc.control("reads&mode=ok"), "Done.");
    Read back{0, ""};
    EXPECT_TRUE(h.waitUntil([&] {
        back = read("Level");
        return back.result == 1;
    })) << h.logText();
    EXPECT_EQ(back.text, "24");
    h.shutdown();
}

// A page with a few objects that shows a system variable (read on the engine thread at every
// redraw), and one with more of them at another size.
std::vector<uint8_t> objectsPage(int w, int h, int objects) {
    qpt::PageBuilder b;
    b.header().dimension(w, h).background(255, 255, 255);
    for (int i = 0; i < objects; ++i) {
        qpt::PageBuilder::Painter p;
        p.x = 10 + i * 30, p.y = 10, p.w = 25, p.h = 20;
        p.className = "FileViewerP";
        b.painter(p);
        b.listsHeader(5).count(0).count(2);
        b.varint(0).varint(5).operand(5, "QP_SystemTicks"); // the viewer's text, a container
        b.varint(0).varint(41).operand(3, "");
        b.count(0);
    }
    b.endMarker();
    return b.bytes();
}

// The system variables that answer what only the engine thread changes (the page's objects,
// size, scale and focus, the pointer in page units, the tooltip looks, the image cache) read by a
// host while pages change every 100 ms, beside others that a page reads too: each is answered
// (they are read on the host's thread, with nothing to time out) with a value of one of the
// pages, both pages' values are seen, and nothing races (the ThreadSanitizer run).
TEST(HostReads, PageStateSystemVariablesWhilePagesChange) {
    const std::string root = qpt::testDir() + "/page_state/";
    ASSERT_TRUE(qpt::writeProjectFolder(
        root, objectsPage(800, 480, 3),
        "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"State\">"
        "<param name=\"Period\" value=\"50\"><param name=\"MainTEQName\" value=\"Main.teq\"></applet></body></html>"));
    const std::vector<uint8_t> other = objectsPage(640, 400, 7);
    ASSERT_TRUE(qpt::writeFile(root + "Other.teq", std::string(other.begin(), other.end())));
    qpt::HostOptions o;
    o.url = root + "Start.html";
    o.width = 800, o.height = 480;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    const auto read = [](const char *name, std::string *text) {
        char out[64] = "";
        const int r = QPL_read(name, out, sizeof out, 5);
        if (text) *text = out;
        return r;
    };
    std::string width, objects;
    // The page drawn: its objects are all made (the count grows while the page is read).
    ASSERT_TRUE(h.waitUntil([&] {
        return h.status().state >= 5 && read("QP_TEQ_WIDTH", &width) == 1 && width == "800";
    })) << width;
    ASSERT_EQ(read("QP_HowManyObjects", &objects), 1);
    const int onMain = std::atoi(objects.c_str()), onOther = onMain + 4; // four viewers more
    ASSERT_GE(onMain, 3) << objects;

    std::atomic<bool> stop{false};
    std::string wrong; // the reader's first unexpected answer
    std::atomic<int> seen{0}; // the reader saw 1: 800 x 480, 2: 640 x 400
    std::thread reader([&] {
        const char *others[] = {"QP_FOCUS", "QP_ScaleFactorX", "QP_ScaleFactorY", "QP_MOUSE.move.x",
                                "QP_MOUSE.move.y", "QP_TooltipFont", "QP_ShowTooltips", "QP_imageCacheUsage",
                                "QP_TooltipTextColor", "QP_FileOpenDlg.filter", "QP_FileOpenDlg.path",
                                "QP_Timestamp", "QP_SystemTicks", "QP_Random"};
        for (int i = 0; !stop.load(); ++i) {
            // The engine thread changes the looks and the dialog's fields meanwhile (a host's writes
            // of them are its work).
            if (i % 20 == 0) {
                QPL_write("QP_TooltipTextColor", i % 40 ? "#FF0000" : "#00FF00", 5);
                QPL_write("QP_FileOpenDlg.filter", i % 40 ? "*.csv" : "*.txt", 5);
            }
            std::string w, ht, n, t;
            const int rw = read("QP_TEQ_WIDTH", &w), rh = read("QP_TEQ_HEIGHT", &ht);
            const int rn = read("QP_HowManyObjects", &n);
            read(others[i % (sizeof others / sizeof others[0])], &t);
            // The object count grows while a page is read, up to the larger page's.
            const bool ok = rw == 1 && rh == 1 && rn == 1 && (w == "800" || w == "640") &&
                            (ht == "480" || ht == "400") && std::atoi(n.c_str()) >= 0 &&
                            std::atoi(n.c_str()) <= onOther;
            if (!ok && wrong.empty())
                wrong = std::to_string(rw) + std::to_string(rh) + std::to_string(rn) + ": " + w + " x " + ht + ", " +
                        n + " objects";
            if (w == "800" && ht == "480") seen |= 1;
            if (w == "640" && ht == "400") seen |= 2;
        }
    });
    changePages(h, std::chrono::seconds(3), std::chrono::milliseconds(100));
    // On a loaded machine a page may not load between two changes: they go on, slower, until the
    // reader has seen both (a minute at most).
    for (int i = 0; i < 20 && seen != 3; i++) changePages(h, std::chrono::seconds(3), std::chrono::milliseconds(500));
    stop = true;
    reader.join();
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(seen.load(), 3) << "the reads follow the pages (1: only the first seen)";

    // Settled on a page, the host reads its values.
    QPL_viewJump("Other.teq");
    std::string height, count;
    EXPECT_TRUE(h.waitUntil([&] {
        return read("QP_TEQ_WIDTH", &width) == 1 && width == "640" && read("QP_TEQ_HEIGHT", &height) == 1 &&
               height == "400" && read("QP_HOWMANYOBJECTS", &count) == 1 && count == std::to_string(onOther);
    })) << width << " x " << height << ", " << count;
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Roads, ReadsWhileLoading,
                         ::testing::Values(Road{"curl_get", "3", ""},
                                           Road{"own_post", "0", "CGI=1, V.2.00\\nLSWEBSERVER=1, V.2.80"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
