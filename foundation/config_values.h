// Configuration values: the "QP_Config" items and the file "qp_config.ini".
#pragma once

void CONF_load();                                  // engine start and every reset of the container store
void CONF_checkStartUrl();                         // once per second from the engine clock
void CONF_checkBacklightTimeout(unsigned minutes); // when the minutes without input change
void CONF_service(); // engine-cycle step: a requested save or reload of the file
