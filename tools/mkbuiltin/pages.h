// mkbuiltin: the engine's built-in pages (message boxes, keypads, file-open dialog, HTTP
// authentication and web-server login), described as painters.
#pragma once

#include "tools/mkbuiltin/page_records.h"

#include <vector>

namespace bip {

std::vector<Page> builtinPages(); // in the order of the engine's table

} // namespace bip
