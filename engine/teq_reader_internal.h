// Shared between the sources of the TEQ reader only.
#pragma once

#include <cstdint>

struct FC_Font;

// The font descriptor of a font element: from the font cache, or a heap-1 copy when
// underline or strike-out must survive a cache entry of another style.
FC_Font *teqFontFor(const char *name, int32_t style, int32_t size);
