// UDP discovery of panels and controllers.
#pragma once

void udp_init();   // reset the discovery state (its records live in heap 2)
void udp_search(); // the discovery step of each main-loop cycle
