// The controller whose pages are shown, and what the engine keeps for it: one record that a change
// of controller ends and replaces whole.
//
// A controller is a web server (its scheme, host and port); a local project is one too. The two
// units of a redundant pair are one controller: a failover keeps its record. What belongs to it:
// the logins the user gave for it (in the address or typed on the authentication page: the
// settings' session pair; a CODESYS V3 login), its S7 web session, the RAM disk's copies of its
// files and the pictures decoded from them, and its health (the failed polls). The server login and
// the S7 session hold for the whole controller; a CODESYS V3 login, files, pictures and health for
// the folder of its start page, whose names another folder may use for other files. Engine thread
// (or none running).
#pragma once

#include "comm/s7_login.h"
#include "engine/view_addresses.h"
#include "foundation/platform_files.h"

struct CTR_Record {
    char controller[VM_URL_SIZE]; // scheme, host and port in lower case; "" a local project or none yet
    // The start page's folder on it (a relay's prefix is part of that), or a local folder: the
    // names of its files are the page's names within it.
    char origin[VM_URL_SIZE + SYS_PATH_SIZE];
    S7_LoginState s7; // its S7 web session
};

CTR_Record *CTR_current();
// 1 when two addresses name one controller: the same web server (scheme, host and port, in any
// letter case), both local, or the two units of the redundant pair the last start page named.
int CTR_sameController(const char *a, const char *b);
// A start page of path is analysed (its target and base just set, the old page gone): another
// controller ends the record (its S7 session logged out at its own address with its own cookie, the
// logins given for it forgotten) and begins a fresh one; another folder of the same controller
// drops its files, pictures and health; the same keeps all.
void CTR_take(const char *path);
// QPL_init: a fresh record, with nothing of an earlier run.
void CTR_begin();
