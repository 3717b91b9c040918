// CODESYS V2 project loading and page conversion.
//
// A CODESYS V2 controller serves its visualisation as XML files: "visu_ini.xml" (the project),
// "alm_ini.xml", one file per page (optionally zipped), bitmaps and text lists. When the page
// engine opens a page of such a project, the page's XML file is converted into a TEQ page on the
// RAM disk (pre-parse, texts, conversion pass, dialogs) and then read like any other page.
//
// Work data of one load or conversion lies in heap 3 (the work buffers below) and is dropped by
// clearing heap 3 at the next one. Engine thread only.
// Declared elsewhere too: CDS_ also in codesys/cds2_client.h, codesys/cds2_encoding.h,
// codesys/cds2_expressions.h.
#pragma once

#include "codesys/teq_writer.h"

struct TcrEntry;
struct XR_Reader;

// XML reader modes.
constexpr int CDS_MODE_CONVERT = 0;   // page XML, conversion pass
constexpr int CDS_MODE_TEXT_LIST = 1; // text-list XML
constexpr int CDS_MODE_PROJECT = 2;   // "visu_ini.xml"
constexpr int CDS_MODE_PREPARSE = 3;  // page XML, pre-parse
constexpr int CDS_MODE_ALARMS = 4;    // "alm_ini.xml", export of the alarm configuration
constexpr int CDS_MODE_ALARM_CONFIG = 5; // "alm_ini.xml", the alarm configuration of alarm tables

constexpr int CDS_CONTENT_SIZE = 20480; // text buffer of the XML reader
constexpr int CDS_SCRATCH_SLOTS = 4;
constexpr int CDS_SCRATCH_SIZE = 2048;
constexpr int CDS_WORK_NAME = 250;

// Work buffers of one project load or one page conversion (heap 3).
struct CDS_Work {
    TEQ_EmitRecord record;              // the current element
    char elementType[20];               // the current element's type
    char referenceName[CDS_WORK_NAME];  // referenced visualisation
    char variableName[CDS_WORK_NAME];
    char expressionTag[CDS_WORK_NAME];  // tag that encloses the current expression
    char content[CDS_CONTENT_SIZE];     // the XML reader's text buffer
    char scratch[CDS_SCRATCH_SLOTS][CDS_SCRATCH_SIZE]; // the last tag texts, a ring
    int32_t scratchIndex;               // slot of the newest text (starts at 3)
};

// ---- Project ---------------------------------------------------------------------------------------
void CDS_loadProject();        // after a CODESYS V2 start page was analysed
void CDS_preloadForcedPages(); // the pages of the start page's "FORCEDLOAD" list
int CDS_readDownloadId();      // "<download-id>" of "visu_ini.xml", 0 when missing
int CDS_downloadIdValue(const char *text); // a "<download-id>" text as its id, 0 when it is none
int CDS_projectChanged();      // 1 when the download id changed since the last ask

// ---- Pages -----------------------------------------------------------------------------------------
// Converts the page of path into a TEQ page on the RAM disk; path (at least 261 bytes) ends in
// ".teq" and is lower case afterwards. 0 ready, 404 failed, -2 no work buffers.
int CDS_convertPage(char *path);
// The shown unit of a redundant pair whose status variable has no address yet takes it from this
// project's symbol table (each unit's own project gives its own).
void CDS_notePairAddresses();
// 1 when the file is (now) on the RAM disk, fetched as its zip ("a.xml" as "a_xml.zip") when not.
int CDS_fetchCompressed(const char *name);
int CDS_picturesCompressed(); // 1 while a zipped CODESYS V2 project is shown
// 1 for the engine's own files on the RAM disk, which nothing from a controller replaces: pages
// (built-in and converted), request files and the audit item file.
int CDS_isEngineFile(const char *name);
// Reads an XML file in a mode: 0 read (also when the reader stopped on an error), 1 the file
// cannot be opened, 2 the reader stopped on an error or the document was cut.
int CDS_parseXml(const char *file, int mode);
constexpr int CDS_XML_OPEN_FAILED = 1, CDS_XML_BROKEN = 2;

// ---- Work buffers ------------------------------------------------------------------------------------
CDS_Work *CDS_allocWork(); // fresh buffers in heap 3, or null when the heap is full
void CDS_freeWork();       // forgets them (heap 3 is cleared by the next load)
CDS_Work *CDS_work();      // the current buffers, or null
void CDS_scratchPut(const char *text);   // a copy of a tag text into the next slot
const char *CDS_scratchGet(int n);       // the tag text n tags back (0 the newest); "" without
const char *CDS_parsedFileName(XR_Reader *reader); // the file's name up to its first '.', upper case

// The index-th quoted attribute value of a tag text (0 the first) into out; 1, or 0 (out empty).
int CDS_attributeValue(const char *tag, int index, char *out, int size);

// ---- Names ---
char *CDS_baseName(char *path); // cut to its last part after '/' or '\\' in place; returns path
char *CDS_stripLeadingDot(char *symbol); // one leading '.' removed; returns symbol
// Lower-cases a variable name in place, except the container placeholders ("@...@") in it; on
// OPC XML-DA targets a name beginning with the start page's PLC name stays as it is. Returns name.
char *CDS_normalizeName(char *name);
// A name that holds a container or process-value placeholder ("arr[1+@COFF_$BS12_tblRowInd.1@]",
// a table row's element) names its variable only at run time: the value client resolves it at
// every poll, so it is a process value though no symbol of the project bears it.
bool CDS_isRunTimeName(const char *name);
// A variable name of the project as the converter keys it: trimmed, normalised, without a leading
// '.'. Returns out.
char *CDS_variableName(char *out, int size, const char *text);
// Enters a variable of the project into the symbol table: the address "a,b,size,type" (anything
// after the fourth part is ignored) with the type range of its type code. The entry, or null.
const TcrEntry *CDS_addVariable(const char *name, const char *addressText);
// Appends a symbol line to the symbol export file "webvisu.tcr" (setting "export_en").
void CDS_appendTcrLine(const char *symbol, const char *address, const char *attributes, int flag);
