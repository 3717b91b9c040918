// Controller value protocols and the start-page layer: what the value modules call.
#pragma once

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/start_page.h"
#include "comm/target.h"
