// The program's icon (desktop/quillpane.svg) built into the program.
#pragma once

extern const unsigned char APP_iconSvg[];
extern const unsigned APP_iconSvgSize;
