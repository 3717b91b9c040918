// CODESYS V2 complex elements (alarm tables, array tables, scroll bars, trends): the
// sub-handlers that the element-type table installs for them (codesys/cds2_import.h).
#pragma once

struct CDS2_SubHandler;

const CDS2_SubHandler *CDS2_alarmTableHandler();
const CDS2_SubHandler *CDS2_scrollBarHandler();
const CDS2_SubHandler *CDS2_arrayTableHandler();
const CDS2_SubHandler *CDS2_trendHandler();
const CDS2_SubHandler *CDS2_tableColumnPreparser(); // pre-parse of array and alarm tables
