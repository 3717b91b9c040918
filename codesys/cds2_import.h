// CODESYS V2 visualisation XML import: the pre-parse (mode 3) and the conversion pass (mode 0)
// of one page file, driven by the page conversion (codesys/cds2.h).
//
// Built so far: the page-level tags (the page size that writes the TEQ header, the background
// bitmap, the language and dynamic-text settings), the variables of the page, which become
// symbols, and the element counters. The elements themselves reach CDS2_convertElement.
#pragma once

struct XR_Reader;

void CDS2_prepareParse(); // before the pre-parse: its state cleared
void CDS2_scaleFrames();  // after the pre-parse: the frames' scales multiplied into their parents
// Resets the import state for a new page (the pending view-jump parameters are taken) and
// opens the TEQ output; 1 when it is open.
int CDS2_beginConversion(const char *teqPath);

// Mode 3 callbacks.
void CDS2_onPreparseStart(XR_Reader *reader, const char *tag);
void CDS2_onPreparseText(XR_Reader *reader, const char *text);
void CDS2_onPreparseEnd(XR_Reader *reader, const char *tag);
// Mode 0 callbacks.
void CDS2_onElementStart(XR_Reader *reader, const char *tag);
void CDS2_onCharData(XR_Reader *reader, const char *text);
void CDS2_onElementEnd(XR_Reader *reader, const char *tag);

// One finished element of the conversion pass (the work buffers' record) written as page objects.
void CDS2_convertElement();
