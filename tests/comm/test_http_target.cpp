// Target host, address texts, URL encoders and method names.
#include "comm/http.h"

#include "engine/engine_flags.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A resolved address is also written back as text: port 80 is left out, another port is kept, and
// an IPv6 literal keeps its brackets. Ports 0 and 70000, an unclosed bracket and an unknown name
// fail.
TEST(HttpTarget, AddressTexts) {
    const struct {
        const char *host;
        int64_t result; // -1 failure, 0 IPv6, else the IPv4 address's presence (1)
        const char *text;
    } cases[] = {
        {"192.168.1.5:8080", 1, "192.168.1.5:8080"},
        {"192.168.1.5:80", 1, "192.168.1.5"},
        {"192.168.1.5", 1, "192.168.1.5"},
        {"[fe80::1]:81", 0, "[fe80::1]:81"},
        {"[::1]", 0, "[::1]"},
        {"127.0.0.1:0", -1, ""},
        {"127.0.0.1:70000", -1, ""},
        {"[::1", -1, ""},
        {"no-such-host.invalid", -1, ""},
    };
    for (const auto &c : cases) {
        char out[48] = "";
        int64_t r = HTTP_resolveHost(out, c.host);
        if (c.result < 0) {
            EXPECT_EQ(r, -1) << c.host;
        } else {
            // An IPv4 address comes back as a positive number, folded to 1 here. The results 0 and
            // -1 pass through unchanged, so a failure cannot match either expected success.
            EXPECT_EQ(r > 0 ? 1 : r, c.result) << c.host;
            EXPECT_STREQ(out, c.text) << c.host;
        }
    }
}

TEST(HttpTarget, Ipv6LiteralKeepsItsBracketsAsTargetAddress) {
    ASSERT_EQ(HTTP_setTargetHost("[fe80::1]:81"), 1);
    EXPECT_STREQ(HTTP_targetAddress(), "[fe80::1]:81");
    HTTP_Address a;
    uint16_t port = 0;
    EXPECT_EQ(HTTP_parseHost("[fe80::1]:81", &a, &port), 6);
    EXPECT_EQ(port, 81);
    ASSERT_EQ(HTTP_setTargetHost("127.0.0.1:8080"), 1);
    EXPECT_STREQ(HTTP_targetAddress(), "127.0.0.1:8080");
    EXPECT_STREQ(HTTP_targetHost(), "127.0.0.1:8080");
    // An empty host is refused with 0, yet it still clears the target set just before.
    EXPECT_EQ(HTTP_setTargetHost(""), 0);
    EXPECT_STREQ(HTTP_targetHost(), "");
}

TEST(HttpTarget, NamesResolvePreferringIpv4) {
    HTTP_Address a;
    uint16_t port = 0;
    EXPECT_EQ(HTTP_parseHost("localhost:81", &a, &port), 4);
    EXPECT_EQ(port, 81);
}

// The encoders work within the caller's room: what does not fit is refused and the text stays.
TEST(HttpTarget, Encoders) {
    // The encoders rewrite the text in place, so each input is copied into a buffer larger than
    // the size they are told. A refusal prefixes whatever the buffer then holds, so one comparison
    // checks both the result and the untouched text.
    auto run = [](int (*fn)(char *, int), const char *in, int size) {
        char buf[600];
        std::strcpy(buf, in);
        int n = fn(buf, size);
        return n < 0 ? std::string("REFUSED:") + buf : std::string(buf);
    };
    EXPECT_EQ(run(URL_encodeFormValue, "a b&c", 256), "a+b%26c");
    EXPECT_EQ(run(URL_encodeFormValue, "x=1/2?#%+\\", 256), "x%3d1%2f2%3f%23%25%2b%5c");
    EXPECT_EQ(run(URL_encodeSpaces, "a b\x01\xc3\xa4", 256), "a%20b%01%c3%a4");
    EXPECT_EQ(run(URL_encodeComponent, "a+b;c d", 256), "a%2bb%3bc%20d");
    EXPECT_EQ(run(URL_escapeNonPrintable, "a\tb", 256), "a%09b");
    // Room runs out: refused, never a '_' in place of the character.
    std::string long252(251, 'a');
    // 252 characters grow to 254 when the blank becomes "%20"; with the terminator that is 255 of
    // 256 bytes.
    long252 += ' ';
    EXPECT_EQ(run(URL_encodeSpaces, long252.c_str(), 256), std::string(251, 'a') + "%20");
    std::string long254(253, 'a');
    // One step too far: 253 + 3 characters and the terminator need 257 bytes.
    long254 += ' ';
    EXPECT_EQ(run(URL_encodeSpaces, long254.c_str(), 256), "REFUSED:" + long254);
}

TEST(HttpTarget, EscapeCharAndEncodeByOption) {
    char buf[64] = "a;b;c";
    // The result is the new length: five characters, with two added for each of the two
    // semicolons.
    EXPECT_EQ(URL_escapeChar(buf, sizeof buf, ';'), 9);
    EXPECT_STREQ(buf, "a%3bb%3bc");
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, false);
    std::strcpy(buf, "a b+c");
    URL_encode(buf, sizeof buf, 0, 0);
    EXPECT_STREQ(buf, "a+b+c") << "blanks become '+' without the option";
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, true);
    std::strcpy(buf, "a b+c/d");
    URL_encode(buf, sizeof buf, 1, 0);
    EXPECT_STREQ(buf, "a%20b+c%2fd");
    // The option is still on here, but the slash stays and the blank becomes '+', unlike in the
    // call before, whose third argument is 1.
    std::strcpy(buf, "cgi-bin/x y");
    URL_encode(buf, sizeof buf, 0, 0);
    EXPECT_STREQ(buf, "cgi-bin/x+y") << "CGI paths keep the plain form";
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, false);
}

TEST(HttpTarget, MethodNames) {
    const char *names[] = {"GET", "POST", "HEAD", "PUT", "DELETE"};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(HTTP_methodName(i + 1), names[i]);
        EXPECT_EQ(HTTP_methodCode(names[i]), i + 1);
    }
    // The two lookups are not inverses beyond the first five: code 6 has a name, but that name
    // gives no code. Names are matched with their case, and an unknown code gives null.
    EXPECT_STREQ(HTTP_methodName(6), "LINK");
    EXPECT_EQ(HTTP_methodCode("LINK"), 0);
    EXPECT_EQ(HTTP_methodCode("get"), 0);
    EXPECT_EQ(HTTP_methodName(7), nullptr);
}

TEST(HttpTarget, RequestLogRedactsPasswords) {
    qpt::LogCapture log(2);
    HTTP_logRequest("10.0.0.1", 8080, "GET /cgi-bin/x?user=a&pwd=secret HTTP/1.1\r\n", "GET");
    std::string text = log.text();
    EXPECT_NE(text.find("GET: http://10.0.0.1:8080/cgi-bin/x?user=a&pwd="), std::string::npos) << text;
    // Only the password's value is withheld; the address, path and user name remain in the line.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

} // namespace
