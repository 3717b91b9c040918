// Simatic S7 web login.
#include "comm/s7_login.h"

// Not built yet: the Simatic controller's login is not made until the Simatic client lands.
void S7_loginFromSettings(const char *) {}
// Not built yet: without a login there is nothing to log out of.
void S7_logout() {}
