// Controller value protocols and the start-page layer: what the value modules call.
// Declared elsewhere too: CGI_ also in values/value_access.h; PPO_ also in engine/teq_reader.h,
// values/process_points.h, values/value_access.h.
#pragma once

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/start_page.h"
#include "comm/target.h"
