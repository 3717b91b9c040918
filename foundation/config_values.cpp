// Configuration values.
#include "foundation/config_values.h"

// Not built yet: no configuration file is read until the configuration layer lands.
void CONF_load() {}
// Not built yet: there is no start-URL timer until the configuration layer lands.
void CONF_checkStartUrl() {}
// Not built yet: there is no backlight time-out until the configuration layer lands.
void CONF_checkBacklightTimeout(unsigned) {}
// Not built yet: no save or reload is ever requested until the configuration layer lands.
void CONF_service() {}
