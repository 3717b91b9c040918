// Station list "QP_STATION.xml".
#pragma once

void STN_raiseCount(int count); // the station count becomes at least count
int STN_init(); // reads "QP_STATION.xml" into its containers and makes the command containers; the count
