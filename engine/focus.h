// Keyboard focus navigation.
#pragma once

void NAV_clearLinks(); // forget the focus navigation links (their nodes live in heap 1)
