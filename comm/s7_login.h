// Simatic S7 web login: the session a Simatic controller's pages need before they answer.
#pragma once

void S7_loginFromSettings(const char *host); // log in with "QP_Config.S7_user"/"_pass", else the login page
void S7_logout();                           // posts the logout while a session is open
