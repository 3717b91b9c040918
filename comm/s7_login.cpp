// Simatic S7 web login and logout.
#include "comm/s7_login.h"

#include "comm/cgi.h"
#include "comm/controller_post.h"
#include "comm/http.h"
#include "comm/http_auth.h"
#include "engine/controller.h"
#include "engine/dialog_views.h"
#include "engine/engine_flags.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/url_authority.h"
#include "values/config_values.h"
#include "values/containers.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int g_lastStatus = 0;

S7_LoginState &session() {
    return CTR_current()->s7;
}

// "scheme://host" of url cut at the first '/' from its eleventh character on, then tail; "" when
// the url has no such '/'.
std::string replaceAfterHost(const char *url, const char *tail) {
    const size_t n = std::strlen(url);
    if (n <= 10) return "";
    const char *slash = std::strchr(url + 10, '/');
    if (!slash) return "";
    return std::string(url, size_t(slash - url) + 1) + tail;
}

void setBaseFrom(const char *url) {
    const char *host = std::strstr(url, "://");
    const char *slash = host ? std::strchr(host + 3, '/') : nullptr;
    if (!slash) return;
    const char *next = std::strchr(slash + 1, '/');
    std::string base = next ? std::string(slash + 1, size_t(next - slash)) : "";
    VM_setBaseUrl(base.c_str());
}

void onAuthAnswer(Container *, const char *text) {
    CO_setWriteHook("QP_AUTH.action", nullptr, nullptr); // once: other logins have their own answer
    S7_login(text);
}

// Posts a form; the status, with the reply kept in p.
int postTo(const char *url, const char *body, CTL_Post &p) {
    const std::string target = url;
    // An https address goes through libcurl: the own client never sends https.
    p.platform = STR_startsWith("https://", url);
    char host[128] = "", path[1024] = "";
    if (!p.platform && !CGI_platformPath() &&
        HTTP_splitUrl(target.c_str(), host, sizeof host, path, sizeof path) != 1)
        return -1;
    while (path[0] == '/') std::memmove(path, path + 1, std::strlen(path));
    p.url = target.c_str();
    p.host = host;
    p.path = path;
    p.body = body;
    p.length = int(std::strlen(body));
    p.contentType = "application/x-www-form-urlencoded";
    p.extraHeaders = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    p.fresh = 1;
    p.quiet = 1; // credentials and cookies never reach the log
    CGI_Guard hold;
    return CTL_post(&p);
}

int mapStatus(int status) {
    if (status >= 200 && status <= 399) return 0;
    return status >= 400 ? status : -1;
}

} // namespace

const S7_LoginState *S7_loginState() {
    return &session();
}

int S7_postForm(const char *url, const char *body) {
    CTL_Post p;
    g_lastStatus = postTo(url, body, p);
    if (g_lastStatus == HTTP_ERR_SEND) LOG_printStr(0, "S7-Login Failed to send POST command [%s]\n", url);
    return mapStatus(g_lastStatus);
}

int S7_postLogin(const char *url, const char *body) {
    CTL_Post p;
    g_lastStatus = postTo(url, body, p);
    int result = mapStatus(g_lastStatus);
    if (result != 0) return result;
    // A controller that refuses the credentials answers its login page again, marked "InvalidLogin".
    const char *location = HTTP_lastResponse()->location;
    if ((p.reply && std::strstr(p.reply, "InvalidLogin")) || std::strstr(location, "InvalidLogin")) return 2;
    // The cookie this controller set: another's of the same name is never taken for it.
    char cookie[256];
    URL_Authority parts;
    if (!URL_splitAuthority(url, &parts) || parts.hostEnd <= parts.host) return 2;
    const std::string host(url + parts.host, parts.hostEnd - parts.host);
    if (!HTTP_findCookie("siemens_ad_session", host.c_str(), cookie, sizeof cookie) || !cookie[0]) return 2;
    cookie[std::strcspn(cookie, ";")] = 0;
    STR_copy(session().sessionCookie, cookie, sizeof session().sessionCookie);
    return 0;
}

void S7_loginFromSettings(const char *) {
    S7_LoginState &login = session();
    char user[256] = "", pass[256] = "";
    if (!CONF_copyItem("S7_user", user, sizeof user)) user[0] = 0;
    if (user[0]) {
        // The configured password itself: pages read it back only as "1" or "0".
        if (!CONF_copyItem("S7_pass", pass, sizeof pass)) pass[0] = 0;
        CO_writeValue("QP_AUTH.user", user);
        CO_writeValue("QP_AUTH.pass", pass);
        CO_markSecret("QP_AUTH.pass");
        STR_wipe(pass, sizeof pass);
    }
    if (!CO_find("QP_AUTH.action")) CO_add("QP_AUTH.action", "");
    CO_setWriteHook("QP_AUTH.action", onAuthAnswer, nullptr);
    CO_writeValue("QP_AUTH.cancel_en", "1");
    login.attempts++;
    if (login.attempts == 1 && user[0]) {
        CO_setWriteHook("QP_AUTH.action", nullptr, nullptr);
        S7_login("1");
        if (login.state != 0) return;
        login.attempts++;
        CO_setWriteHook("QP_AUTH.action", onAuthAnswer, nullptr);
    }
    VM_openBuiltInPage(DLG_AUTHENTICATION);
}

void S7_login(const char *answer) {
    S7_LoginState &login = session();
    if (STR_equal(answer, "9")) {
        LOG_printStr(0, "%s", "S7-Login aborted\n");
        CO_wipeValue("QP_AUTH.pass"); // typed or configured, a cancel forgets it
        login.state = 9;
        VM_reloadUrl(1, 0);
        return;
    }
    char user[256] = "", pass[256] = "", url[256] = "";
    CO_readValue("QP_AUTH.user", user);
    CO_readValue("QP_AUTH.pass", pass);
    CO_readValue("@CURRENT_URL", url);
    if (STR_startsWith("http://", url) || STR_startsWith("https://", url)) setBaseFrom(url);
    if (!url[0]) return;
    // With the platform path configured the login goes over https.
    std::string address = url;
    if (QP_Settings.mfc_http_en != 0 && STR_startsWith("http://", url)) address = "https://" + address.substr(7);
    HTTP_clearResponse(HTTP_lastResponse());
    const std::string target = replaceAfterHost(address.c_str(), "FormLogin");
    if (target.empty()) return;
    // A login page is in progress: no stored credentials answer a challenge meanwhile, and the
    // load that follows a good login keeps the ones used as the server's.
    ENG_setFlag(ENG_FLAG_AUTH_SERVER, true);
    char encodedUser[800], encodedPass[800];
    STR_copy(encodedUser, user, sizeof encodedUser);
    STR_copy(encodedPass, pass, sizeof encodedPass);
    URL_encodeComponent(encodedUser, sizeof encodedUser);
    URL_encodeComponent(encodedPass, sizeof encodedPass);
    std::string body = std::string("Redirection=&Login=") + encodedUser + "&Password=" + encodedPass;
    LOG_printStr(0, "S7: POST %s ", target.c_str());
    LOG_printInt(0, "(%u bytes)\n", int(body.size()));
    if (S7_postLogin(target.c_str(), body.c_str()) != 0) {
        LOG_printInt(0, "S7 Authentication Failed (%d)!\n", g_lastStatus);
        if (login.attempts <= 1) login.state = 2;
        HTTP_endLoginForm(0); // refused credentials are never kept
        VM_reloadUrl(1, 0);
        return;
    }
    LOG_printStr(0, "%s", "S7 Authentication succeed\n");
    login.state = 1;
    STR_copy(login.address, url, sizeof login.address);
    VM_reloadUrl(1, 0);
    LOG_printStr(0, "%s", "S7-Login succeed\n");
}

int S7_logout() {
    S7_LoginState &login = session();
    if (login.state != 1 || !login.sessionCookie[0]) return 0;
    HTTP_clearResponse(HTTP_lastResponse());
    const std::string body = std::string("Redirection=&Cookie=") + login.sessionCookie;
    STR_wipe(login.sessionCookie, sizeof login.sessionCookie);
    login.state = 0;
    // The address the session was for, not the page shown now: a change of controller ends the old
    // one's session after the new one's address was taken. The base is left as it is: the logout's
    // address names its controller, and the page shown may be another's.
    const std::string url = login.address;
    if (url.find("/awp/") == std::string::npos ||
        !(STR_startsWith("http://", url.c_str()) || STR_startsWith("https://", url.c_str())))
        return 0;
    const std::string target = replaceAfterHost(url.c_str(), "FormLogin?LOGOUT");
    if (target.empty()) return -1;
    const int result = S7_postForm(target.c_str(), body.c_str());
    LOG_printInt(0, result == 0 ? "S7 Logout done (%d)\n" : "S7 Logout failed (%d)\n", g_lastStatus);
    return result;
}
