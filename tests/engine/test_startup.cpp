// Start-up helpers: the URL the start-up prompt takes from its host and path fields.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StartupPrompt, UrlFromHostAndPath) {
    struct Case {
        const char *host, *path, *url; // url null: refused
    };
    const Case cases[] = {
        {"192.168.1.5", "visu\\start.html", "http://192.168.1.5/visu/start.html"},
        {"plc", "", "http://plc/"},
        {"", "Local\\Start.html", "/Local/Start.html"},
        {"", "/Local/Start.html", "/Local/Start.html"},
        {"ignored", "https://secure.example/visu.html", "https://secure.example/visu.html"},
        {"", "vnc://panel:5900", "vnc://panel:5900"},
        {"plc", "ftp://files.example/start.html", nullptr},
    };
    for (const Case &c : cases) {
        char url[260];
        const int ok = ENG_urlFromPrompt(c.host, c.path, url, sizeof url);
        if (!c.url) {
            EXPECT_EQ(ok, 0) << c.path;
            EXPECT_STREQ(url, "");
        } else {
            EXPECT_EQ(ok, 1) << c.path;
            EXPECT_STREQ(url, c.url) << c.path;
        }
    }
}

TEST(StartupPrompt, ParseableUrls) {
    EXPECT_TRUE(URL_isParseable("http://host"));
    EXPECT_TRUE(URL_isParseable("http://host:8080/a?b"));
    EXPECT_TRUE(URL_isParseable("https://[fe80::1]/x"));
    EXPECT_FALSE(URL_isParseable("host/path"));
    EXPECT_FALSE(URL_isParseable("http://"));
    EXPECT_FALSE(URL_isParseable("http://host:123456/"));
    EXPECT_FALSE(URL_isParseable("http://a b/"));
}

TEST(StartupPrompt, SplitHostAndPath) {
    char path[260], host[128];
    URL_splitHostPath("http://10.0.0.2/visu/start.html", path, host);
    EXPECT_STREQ(host, "10.0.0.2");
    EXPECT_STREQ(path, "visu/start.html");
    URL_splitHostPath("Local/Start.html", path, host);
    EXPECT_STREQ(host, "");
    EXPECT_STREQ(path, "Local/Start.html");
    URL_splitHostPath("http://plc", path, host);
    EXPECT_STREQ(host, "plc");
    EXPECT_STREQ(path, "");
}

TEST(StartupPrompt, LongUrlsAreCut) {
    std::string longPath(400, 'a');
    char url[260];
    ASSERT_EQ(ENG_urlFromPrompt("h", longPath.c_str(), url, sizeof url), 1);
    EXPECT_EQ(std::string(url).size(), 259u);
}

} // namespace
