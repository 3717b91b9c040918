// RLE pictures: the system's own run-length format ("RLE" magic, runs, single pixels, skips
// and row commands), drawn into a picture of the reference's size.
#pragma once

#include <cstdint>

struct GW_PictureRef;

int32_t RLE_load(GW_PictureRef *picture); // -1 cannot open; else 0 (nothing drawn for a foreign header)
