// OEM file "uQuill.oem": process-wide feature switches and trace flags.
#pragma once

unsigned OEM_debugFlags();    // "debug.flags=": trace switches (0x40 heap and RAM-disk peak reports)
unsigned OEM_debugBoxLevel(); // "debug.box.level=": level of the drawn diagnostics
