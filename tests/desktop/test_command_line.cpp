// The command line and the documents it names.
#include "desktop/app.h"
#include "desktop/command_line.h"
#include "foundation/platform_files.h"
#include "foundation/registry.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

CMD_Line parse(std::vector<const char *> args) {
    args.insert(args.begin(), "quillpane");
    CMD_Line line;
    CMD_parse(static_cast<int>(args.size()), args.data(), &line);
    return line;
}

TEST(CommandLine, OptionsAndTheDocument) {
    const struct {
        std::vector<const char *> args;
        int port, instance, verbose;
        const char *appDir, *document;
        int help = 0, version = 0;
    } cases[] = {
        {{"-http_port", "8090", "http://plc/Start.html"}, 8090, 0, 0, "", "http://plc/Start.html"},
        {{"-http_port", "0"}, 0, 0, 0, "", ""},                    // 0 leaves the setting
        {{"/i", "3", "-v", "page.htm"}, 0, 3, 1, "", "page.htm"},  // '/' with an option's name
        {{"-appDir", "/srv/panel", "/home/u/Start.html"}, 0, 0, 0, "/srv/panel", "/home/u/Start.html"},
        {{"-V", "-I", "2"}, 0, 0, 0, "", "2"},                     // names are exact: foreign flags are skipped
        {{"a.html", "b.html"}, 0, 0, 0, "", "a.html"},             // the first plain argument
        {{"-i"}, 0, 0, 0, "", ""},                                 // an option without its value
        {{"--help"}, 0, 0, 0, "", "", 1, 0},
        {{"-v", "-h", "page.htm"}, 0, 0, 1, "", "page.htm", 1, 0}, // "-v" stays verbose
        {{"--version"}, 0, 0, 0, "", "", 0, 1},
        {{"-appDir", "--help"}, 0, 0, 0, "--help", "", 0, 0},      // an option's value is no question
    };
    for (const auto &c : cases) {
        const CMD_Line l = parse(c.args);
        EXPECT_EQ(l.httpPort, c.port) << c.args[0];
        EXPECT_EQ(l.instance, c.instance) << c.args[0];
        EXPECT_EQ(l.verbose, c.verbose) << c.args[0];
        EXPECT_STREQ(l.appDir, c.appDir) << c.args[0];
        EXPECT_STREQ(l.document, c.document) << c.args[0];
        EXPECT_EQ(l.help, c.help) << c.args[0];
        EXPECT_EQ(l.version, c.version) << c.args[0];
        EXPECT_EQ(l.argCount, static_cast<int>(c.args.size()) + 1);
    }
}

TEST(CommandLine, DocumentsRouteByTheirKind) {
    const struct {
        const char *name;
        DOC_Kind kind;
        const char *url, *folder;
    } cases[] = {
        {"http://plc/Start.html", DOC_Kind::Url, "http://plc/Start.html", ""},
        {"http:\\\\plc\\visu\\Start.html", DOC_Kind::Url, "http://plc/visu/Start.html", ""},
        {"http:/plc/Start.html", DOC_Kind::Url, "http://plc/Start.html", ""},       // the second slash
        {"HTTPS://user:pw@plc/a?b=1", DOC_Kind::Url, "HTTPS://user:pw@plc/a?b=1", ""}, // opened as it stands
        {"vnc://panel:5901", DOC_Kind::Url, "vnc://panel:5901", ""},
        {"ftp://plc/Start.html", DOC_Kind::Url, "ftp://plc/Start.html", ""}, // the engine refuses its kind
        {"/srv/panel/Start.htm", DOC_Kind::HtmlPage, "Start.htm", "/srv/panel"},
        {"Start.HTML", DOC_Kind::HtmlPage, "Start.HTML", ""},
        {"/srv/link.URL", DOC_Kind::Shortcut, "/srv/link.URL", ""},
        {"notes.txt", DOC_Kind::Other, "", ""},
        {"Main.teq", DOC_Kind::Other, "", ""},
    };
    for (const auto &c : cases) {
        const DOC_Route r = DOC_route(c.name);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_STREQ(r.url, c.url) << c.name;
        EXPECT_STREQ(r.folder, c.folder) << c.name;
    }
}

TEST(CommandLine, ShortcutFilesGiveTheirUrl) {
    const std::string dir = qpt::testDir() + "/";
    const struct {
        const char *text;
        const char *url; // "" when none is found
    } cases[] = {
        {"[InternetShortcut]\r\nURL=http://plc/Start.html\r\n", "http://plc/Start.html"},
        {"[Other]\nURL=http://wrong/\n[InternetShortcut]\nIconIndex=0\nurl=http://plc/a?x=1\nURL=http://second/\n",
         "http://plc/a?x=1"},
        {"URL=http://plc/\n", ""},            // no section
        {"[InternetShortcut]\nIconFile=x\n", ""}, // no URL line
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string path = dir + "link" + std::to_string(i++) + ".url";
        ASSERT_TRUE(qpt::writeFile(path, c.text));
        char url[1024];
        EXPECT_EQ(DOC_readShortcut(path.c_str(), url, sizeof url), c.url[0] ? 1 : 0) << c.text;
        EXPECT_STREQ(url, c.url) << c.text;
        APP_startUrlOf(path.c_str(), url, sizeof url);
        EXPECT_STREQ(url, c.url) << "the start address of the shortcut";
    }
    // An HTML page's folder becomes the HMI folder, the bare name the start page; a URL with a
    // query goes straight to the engine: no shortcut file is written to hand it over.
    char url[1024];
    APP_startUrlOf((dir + "panel/Start.htm").c_str(), url, sizeof url);
    EXPECT_STREQ(url, "Start.htm");
    EXPECT_EQ(std::string(SYS_getHmiPath()), dir + "panel/");
    APP_startUrlOf("http://plc/Start.html?user=a", url, sizeof url);
    EXPECT_STREQ(url, "http://plc/Start.html?user=a");
    EXPECT_TRUE(qpt::readFile(dir + "qp_http.url").empty());
}

// A URL line longer than the reader takes is refused and said so: a cut address would open
// another page than the one the shortcut names.
TEST(CommandLine, AShortcutsOverlongUrlIsRefusedNotCut) {
    const std::string dir = qpt::testDir() + "/";
    const std::string head = "[InternetShortcut]\r\nURL=http://plc/";
    const auto urlOf = [](const std::string &text) { return text.substr(text.find("URL=") + 4); };
    const struct {
        std::string text;
        int size; // the caller's buffer
        bool refused;
    } cases[] = {
        {head + std::string(3500 - head.size() + 20, 'a') + "\r\n", 1024, true},         // a 3,500-byte line
        {head + std::string(1020 - 11, 'a') + "\r\n", 1024, false},                      // 1,020 bytes: whole
        {head + std::string(1021 - 11, 'a') + "\r\n", 1024, true},
        {head + std::string(80, 'a') + "\n", 64, true},                                   // more than the caller holds
        {"[InternetShortcut]\n" + std::string(8150, ';') + "\nURL=http://plc/" + std::string(200, 'a'), 1024, true},
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string path = dir + "long" + std::to_string(i++) + ".url";
        ASSERT_TRUE(qpt::writeFile(path, c.text));
        qpt::LogCapture log;
        std::vector<char> url(static_cast<size_t>(c.size), 'x');
        APP_startUrlOf(path.c_str(), url.data(), c.size);
        std::string want = c.refused ? "" : urlOf(c.text);
        while (!want.empty() && (want.back() == '\n' || want.back() == '\r'))
            want.pop_back();
        EXPECT_EQ(std::string(url.data()), want) << path;
        EXPECT_EQ(log.count("Shortcut " + path + ": its URL is longer than"), c.refused ? 1u : 0u) << log.text();
    }
}

} // namespace

namespace {

// The log and settings files open in the registry's text viewer with the path as one argument:
// no shell reads it, whatever it holds; and the viewer inherits no file of the program.
TEST(TextViewer, ThePathIsOneArgumentAndNoShellReadsIt) {
    const std::string dir = qpt::testDir() + "/";
    const std::string record = dir + "viewer.args", viewer = dir + "viewer.sh", fds = dir + "viewer.fds";
    ASSERT_TRUE(qpt::writeFile(dir + "inherited.marker", ""));
    const int held = ::open((dir + "inherited.marker").c_str(), O_RDONLY); // no close-on-exec
    ASSERT_GE(held, 0);
    ASSERT_TRUE(qpt::writeFile(viewer, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + fds +
                                           "'\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" + record + "'\n"));
    ASSERT_EQ(chmod(viewer.c_str(), 0700), 0);
    REG_setProgram("Quillpane");
    ASSERT_EQ(REG_writeString("Settings", "text_viewer", viewer.c_str()), 1);
    const std::string path = dir + "a b;touch pwned;$(touch pwned2).txt";
    ASSERT_TRUE(qpt::writeFile(path, "log"));
    ASSERT_EQ(APP_showTextFile(path.c_str()), 1);
    for (int i = 0; i < 200 && qpt::readFile(record).empty(); ++i)
        usleep(10000);
    EXPECT_EQ(qpt::readFile(record), "1|" + path + "\n");
    EXPECT_EQ(qpt::readFile(fds).find("inherited.marker"), std::string::npos) << qpt::readFile(fds);
    ::close(held);
    EXPECT_FALSE(std::filesystem::exists(dir + "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir + "pwned2"));
    EXPECT_EQ(APP_openLink("--help"), 0) << "a page's link never reads as an option of the opener";
}

} // namespace
