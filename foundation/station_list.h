// Station list "QP_STATION.xml".
#pragma once

void STN_raiseCount(int count); // the station count becomes at least count
