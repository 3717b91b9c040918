// The keypad of text fields.
#pragma once

struct OB_Object;

void KP_releaseTarget(); // forget the keypad's target text field and remove the keypad object
// A text field that opens its edit on a click: kind and name of its value, hidden, and edited on
// the alphanumeric keypad when alphaKeypad; null when heap 1 is full.
OB_Object *TF_createEditBox(int x, int y, int width, int height, int kind, const char *name, int hidden,
                            int alphaKeypad);
