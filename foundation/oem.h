// OEM file "uQuill.oem": process-wide feature switches and trace flags that a
// panel builder sets with a small text file in the working folder. The file is
// read once at start; until then every switch holds its initial value.
#pragma once

int OEM_readSettings(); // reads "uQuill.oem"; 0 when missing, else 1
const char *OEM_name(); // the product name hosts show ("QP_OEM_NAME")

unsigned OEM_debugFlags();    // "debug.flags=": trace switches (0x40 heap and RAM-disk peak reports)
unsigned OEM_debugBoxLevel(); // "debug.box.level=": level of the drawn diagnostics
void OEM_setDebugBoxLevel(unsigned level);
int OEM_cdsEnabled();      // "cds.enabled=": CODESYS support (1); 0: CODESYS pages are no start page
int OEM_gifEnabled();      // "image.gif.enabled=" (1)
int OEM_bmpEnabled();      // "image.bmp.enabled=" (1)
int OEM_pngEnabled();      // "image.png.enabled=": the own PNG decoder (0)
int OEM_jpgEnabled();      // "image.jpg.enabled=" (1)
int OEM_bltTransparency(); // "image.blt.transparency=": transparent blits of pictures (1)

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
void OEM_reset();          // every switch back to its initial value
