/*
 * Holds the one shared flags word with its two starting bits.
 */
#include "engine/engine_flags.h"

std::atomic<uint32_t> ENG_flags{ENG_FLAG_KEYS_TO_OBJECTS | ENG_FLAG_VNC_ALLOWED};
