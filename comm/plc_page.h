// The PLC value page: controllers of target type 12 publish their values as a page whose
// value block follows a "#!-- N = " line ("name=value" lines); single values go back by an
// HTTP POST to "plcpost". The value stores poll it through their links (values/links.h).
#pragma once

#include <cstddef>

struct SLIST_List; // the process-point list
// Fetches the PLC value page of the current page (target: host, null for the current target)
// and stores its values into the points; > 0 on success, 0 when the request failed or the
// reply has no value block.
int PSC_readPage(const char *target, char *buffer, int size, SLIST_List *list);
// Stores the value block of a page's body (length bytes, not terminated) into the points; 1 when
// it has one, else 0. (Pure apart from the points: also the fuzz target's.)
int PSC_parsePage(const char *body, size_t length);
int PSC_writeValue(const char *target, const char *name, const char *text); // 1 when answered 200
const char *PSC_writeAddress(const char *name); // the address a value is posted under (own buffer)
