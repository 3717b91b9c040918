// CODESYS V2 alarms: the project's alarm configuration ("alm_ini.xml": classes, alarms, their
// state variables), the static text file of alarm messages, and the alarm tables of converted
// pages (selection, sorting, the event objects that publish alarms into row containers, the
// table's cells and status line, and the alarm message dialog).
//
// The configuration is read once per project, when the first alarm table is converted, and
// kept in the session (heap 2). The controller keeps each alarm's live state in the structured
// variable "alarmobject_<text id>_<acknowledge number>" ("btstate", "btoacknowledge",
// "atdate.dwdate", "atdate.dwtime"). Engine thread only.
#pragma once

#include "codesys/teq_writer.h"

#include <cstdint>
#include <string>

struct XR_Reader;

constexpr int CDS2_ALARM_TEXT = 96;

// Alarm states (values of "btstate") and their bit in the class colours and pictures.
constexpr int CDS2_ALARM_INTO = 1, CDS2_ALARM_ACK = 2, CDS2_ALARM_OUTOF = 4;

struct CDS2_AlarmClass {
    uint8_t id;                              // "alarmclass-id"
    uint8_t messageFlag;                     // a "message" action fires on its alarms
    char name[CDS2_ALARM_TEXT];
    char textColour[3][12];                  // into, acknowledged, out of alarm
    char backColour[3][12];
    char picture[3][CDS2_ALARM_TEXT];        // file name after the last '\'
};

struct CDS2_Alarm {
    uint32_t id, textId;
    uint8_t priority, type, classId;
    uint32_t ackNumber;                      // from the "alarm-ack-var" variable's name
    char message[CDS2_ALARM_TEXT];
    char expression[CDS2_ALARM_TEXT];        // the expression's text
    char variable[CDS2_ALARM_TEXT];          // its variable, normalised
    char target[8], deadband[8];
    char group[CDS2_ALARM_TEXT];             // "alarm-alarmgroup-path"
};

// One alarm-table column ("alarm-column").
struct CDS2_AlarmColumn {
    char text[64];
    int32_t size;
    int32_t alarmType;   // the cell's source, see the column table in codesys/cds2_alarm_table.cpp
    uint8_t alignment;   // as TEQ_EmitRecord::alignment
    int32_t useAlignment;
    int32_t x;           // running x position on the page
};

// The alarm table being converted (heap 3).
struct CDS2_AlarmTable {
    int32_t number;                           // t of its containers
    int16_t x, y, width, height;              // on the page, after the frame mapping
    int32_t rowHeaderWidth;                   // "has-first-column": 40, else 0
    int32_t hasHeaderRow, hasStatusLine;
    int32_t rowSize, sliderSize;
    int32_t visibleRows, visibleColumns, columns;
    int32_t textId;
    char selectionColour[12];
    char commitSelection[CDS2_ALARM_TEXT], commitAll[CDS2_ALARM_TEXT];
    // Filter.
    char group[CDS2_ALARM_TEXT];              // "__ANY__" for all
    int32_t classIds[32], classCount;
    int32_t priorityFrom, priorityTo;
    int32_t sortColumn, sortAscending;
    // The listed alarms, in their order.
    const CDS2_Alarm **alarms;
    int32_t alarmCount;
};

// printf into a text of at most 511 bytes: the container names of alarm tables and dialogs.
std::string CDS2_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Configuration -----------------------------------------------------------------------------
// Reads "alm_ini.xml" once per project (fetched zipped with a zipped project), deletes it from
// the RAM disk and writes and loads the static text file. 1 when a configuration is there.
int CDS2_readAlarmConfig();
int CDS2_alarmCount();
const CDS2_Alarm *CDS2_alarmAt(int index);
const CDS2_AlarmClass *CDS2_alarmClass(int id); // null when the project has no such class
int CDS2_alarmClassCount();
const CDS2_AlarmClass *CDS2_alarmClassAt(int index);
const char *CDS2_alarmTypeText(int type);      // "HI" for 4, "" for an unknown type
// "alarmobject_<text id>_<ack number>" + member into out.
void CDS2_alarmObject(char *out, int size, const CDS2_Alarm *alarm, const char *member);
// The language key of an alarm's message ("GROUP.ID" upper case; by alarm id with dynamic texts,
// by text id with texts from language files) into out; 0 (out empty) with neither flag.
int CDS2_alarmMessageKey(char *out, int size, const CDS2_Alarm *alarm);

// Callbacks of the configuration pass (XML mode CDS_MODE_ALARM_CONFIG).
void CDS2_onAlarmConfigStart(XR_Reader *reader, const char *tag);
void CDS2_onAlarmConfigText(XR_Reader *reader, const char *text);
void CDS2_onAlarmConfigEnd(XR_Reader *reader, const char *tag);

// Writes "static.csv" (one "GROUP.ID;message" line per alarm) with session flag 64 or 128; the
// number of lines.
int CDS2_writeStaticTags();

// ---- Alarm tables --------------------------------------------------------------------------------
void CDS2_selectAlarms(CDS2_AlarmTable *table);  // filter, then sort by priority or class
void CDS2_emitClassContainers();                  // the class name, colour and picture containers
void CDS2_emitAlarmData(const CDS2_AlarmTable *table);
int CDS2_alarmTableRows(const CDS2_AlarmTable *t); // rows that show alarms (a status line takes two)
void CDS2_emitAlarmRows(const CDS2_AlarmTable *table, int scrolled);
void CDS2_emitAcknowledge(const CDS2_AlarmTable *table);
// The alarm message dialog of a page with an alarm table (codesys/cds2_dialogs.h frames it).
void CDS2_appendAlarmDialog(TEQ_EmitRecord *record);
