// RAM disk: the engine's in-memory files.
#pragma once

unsigned RA_peak(); // highest number of bytes in use seen when a written file was closed
