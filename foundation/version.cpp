/*
 * Hands out constant strings; a build may define its own version text.
 */
#include "foundation/version.h"

#ifndef QP_VERSION_TEXT
#define QP_VERSION_TEXT "0.0"
#endif

const char *VER_engineName() { return "Quillpane"; }
const char *VER_versionText() { return QP_VERSION_TEXT; }
const char *VER_buildDate() { return __DATE__; }
