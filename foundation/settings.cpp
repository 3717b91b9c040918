#include "foundation/settings.h"

// Zero-initialised at load; the mark tells the defaults step it still has to clear it.
CFG_Settings QP_Settings;
