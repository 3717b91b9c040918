#include "engine/engine_flags.h"

std::atomic<uint32_t> ENG_flags{0};
