// The keypad of text fields.
#pragma once

void KP_releaseTarget(); // forget the keypad's target text field and remove the keypad object
