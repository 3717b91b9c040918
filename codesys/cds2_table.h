// CODESYS V2 array tables, and the column information that the pre-parse gathers for array and
// alarm tables (a table is laid out when its column list starts, before its columns are read).
#pragma once

#include <cstdint>

constexpr int CDS2_TABLE_COLUMNS = 64; // columns a table keeps information of

struct CDS2_TableInfo {
    int16_t number;                        // the table's place on the page, from 1
    int16_t columns;                       // columns listed
    int16_t width[CDS2_TABLE_COLUMNS];     // "column-size"
    uint8_t alignment[CDS2_TABLE_COLUMNS]; // 0 left, 1 centre, 2 right
    uint8_t alarm;                         // an alarm table's (else an array table's)
    CDS2_TableInfo *next;
};

void CDS2_resetTables(); // a page's pre-parse begins (heap 3 was cleared)
// The next table's information in the conversion pass, in page order among the tables of its
// kind (alarm 1: alarm tables, 0: array tables), so that one kind's converter never takes the
// other's; null (logged) when the conversion meets more tables than the pre-parse did.
const CDS2_TableInfo *CDS2_nextTableInfo(int alarm);
