// File-open dialog page.
#pragma once

void FOD_forgetState(); // forget the state record (its memory went with heap 2)
