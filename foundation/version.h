// The engine's version data: name, version text and build date.
#pragma once

const char *VER_engineName();   // "Quillpane"
const char *VER_versionText();  // e.g. "2.22"
const char *VER_buildDate();    // date the engine was compiled, "Mmm dd yyyy"
