// What the CODESYS V3 fuzz targets draw into: the heaps, the value store and a small view, made
// once for the whole run, before the first input (the font library reads its configuration once
// and keeps it: that is no leak of an input).
#pragma once

#include "foundation/heaps.h"
#include "graphics/fonts.h"
#include "graphics/view.h"
#include "values/containers.h"

inline void cds3FuzzView() {
    static const bool ready = [] {
        MU_initHeap1();
        MU_initHeap2();
        MU_initHeap3();
        CO_resetStore(); // the few containers a batch writes stay between inputs
        DR_setBackgroundColor(0xFFFFFF);
        DR_setTeqSize(160, 120);
        GW_checkViewSize();
        DR_selectFont(FC_getFont("Arial", 0, 12));
        GW_textWidth("x", 100);
        return true;
    }();
    (void)ready;
}
