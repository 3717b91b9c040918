// CODESYS V2 project file "visu_ini.xml": variable lists (symbols), recipes, compression, time
// and date formats and best fit. Read in mode 2 by the project load.
#pragma once

struct XR_Reader;

void CDS2_resetProjectReader();
void CDS2_onProjectStart(XR_Reader *reader, const char *tag);
void CDS2_onProjectText(XR_Reader *reader, const char *text);
void CDS2_onProjectEnd(XR_Reader *reader, const char *tag);
// The format key of a project format text ("time-format", "date-format" or "dt-format").
const char *CDS2_formatKey(const char *tag, const char *text);
