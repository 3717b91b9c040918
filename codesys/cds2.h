// CODESYS V2 conversion and value client.
// Declared elsewhere too: CDS_ also in codesys/cds2_client.h, codesys/cds2_expressions.h.
#pragma once

struct SLIST_List; // the process-point list

int CDS_readAllValues(const char *target, SLIST_List *list); // non-zero on success
char *CDS_stripLeadingDot(char *symbol);                     // one leading '.' removed; returns symbol
void CDS_loadProject();    // the CODESYS V2 project ("visu_ini.xml") of the start page
void CDS_afterPageLoad();  // a page was read: the session's values are refreshed
int CDS_projectChanged();  // 1 when the project's download id changed since the last ask
// Appends a symbol line to the symbol export file (setting "export_en").
void CDS_appendTcrLine(const char *symbol, const char *address, const char *attributes, int flag);
// Pictures of a CODESYS V2 project kept compressed: 1 while such a project's page is shown.
int CDS_picturesCompressed();
// Fetches the compressed copy of a picture onto the RAM disk and unpacks it; 1 when the file is there.
int CDS_fetchCompressed(const char *name);
