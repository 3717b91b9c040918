// CODESYS V2 export files (setting "export_en"): the view list "CDSviews.cxvl", the symbol list
// "webvisu.tcr", "TrdCfg.csv", "AlrCfg.csv" and the alarm texts "AlrTxt.csv", written into the
// local file cache where an engineering tool picks them up.
#pragma once

struct XR_Reader;

void CDS2_addViewToList(const char *file);      // an XML file of the project into "CDSviews.cxvl"
void CDS2_addTrendLine(const char *variable);   // a curve variable into "TrdCfg.csv"
void CDS2_addAlarmLine(const char *variable);   // an alarm state variable into "AlrCfg.csv"
void CDS2_copyAlarmTexts(int ramHandle);        // "AlrTxt.csv" appended to an open RAM-disk file

// Mode 4 callbacks ("alm_ini.xml").
void CDS2_onAlarmExportStart(XR_Reader *reader, const char *tag);
void CDS2_onAlarmExportText(XR_Reader *reader, const char *text);
void CDS2_onAlarmExportEnd(XR_Reader *reader, const char *tag);
void CDS2_finishAlarmExport(); // the pass is over (also when the document was cut): texts closed
