// Simatic S7 web login: the session a Simatic controller's pages need before they answer. The
// form login ("FormLogin") answers with the session cookie "siemens_ad_session"; leaving the
// page logs out again. The session is the controller's: it lives in the controller's record
// (engine/controller.h), which a change of controller ends with a logout.
#pragma once

struct S7_LoginState {
    int state;    // 0 not logged in, 1 logged in, 2 the first automatic attempt failed, 9 cancelled
    int attempts; // logins started for this controller
    char sessionCookie[128]; // never logged
    char address[256];       // the page address the login was for: the logout goes to its controller
};

void S7_loginFromSettings(const char *host); // log in with "QP_Config.S7_user"/"_pass", else the login page
void S7_login(const char *answer);           // the login page's answer: "9" cancels, anything else logs in
// The controller's session ended at the address it was for: 0 nothing to do or answered 200-399,
// else the status or -1.
int S7_logout();
int S7_postForm(const char *url, const char *body); // 0 for 200-399, the status from 400, -1 otherwise
int S7_postLogin(const char *url, const char *body); // as S7_postForm; 2 when no session cookie came
const S7_LoginState *S7_loginState();
