// Trend files.
#include "hmi/trends.h"

void EM_saveAll(OB_Object *) {}
void EM_saveFrom(OB_Object *, int64_t) {}
int EM_loadTrendFile(OB_Object *) { return 0; }
