// CODESYS V2 visualisation XML import: the pre-parse (mode 3) and the conversion pass (mode 0)
// of one page file, driven by the page conversion (codesys/cds2.h).
//
// The pre-parse registers the page's variables, collects the frames of groups and references
// and scales them; the conversion pass fills the current element record (the work buffers'
// record) tag by tag and hands every finished element to the element conversion
// (codesys/cds2_elements.h). References are read recursively (never a file that is already
// being read, at most 16 deep); complex elements hand their tags to a sub-handler.
#pragma once

#include "codesys/cds2.h"
#include "codesys/teq_writer.h"

#include <cstdint>
#include <string>
#include <vector>

struct XR_Reader;

// What a complex element (alarm table, array table, scroll bar, trend) installs to see every
// tag of its element first. Start and text: 1 lets the import go on, any other result ends the
// call. End: 1 go on, 2 the element is finished (the sub-handler is removed, the element ends
// and, in the conversion pass, the writer's group is closed), anything else ends the call.
struct CDS2_SubHandler {
    int (*start)(XR_Reader *reader, const char *tag);
    int (*text)(XR_Reader *reader, const char *text);
    int (*end)(XR_Reader *reader, const char *tag);
};

// Tag helpers of the sub-handlers. A tag text is a name, then attributes after a blank.
int CDS2_isTag(const char *tag, const char *name);      // 1 when the tag text has that name
void CDS2_tagName(char *out, int size, const char *tag); // the name: up to the first blank or '/'
// Elements nested inside a complex element are skipped by it; nested counts the open ones.
// Start: 1 when the tag opens or lies inside a nested element. End: 1 when the tag closes or
// lies inside one; 0 for the complex element's own tags (its own "element" end among them).
int CDS2_nestedStart(int *nested, const char *tag);
int CDS2_nestedEnd(int *nested, const char *tag);

// Kinds of reference a frame stands for.
enum CDS2_ReferenceKind : int32_t {
    CDS2_REF_NONE = 0,         // a group
    CDS2_REF_INCLUDE = 1,      // its visualisation's elements are read into the frame
    CDS2_REF_MASTER = 2,       // a master layer of the page
    CDS2_REF_NESTED_MASTER = 3 // a master layer named inside a frame
};

// A group or a reference: elements placed, scaled and clipped together (heap 3). The writer
// reads the teq part; its parent link points at the parent frame's teq part.
struct CDS2_Frame {
    TEQ_Frame teq;               // absolute position, size and scale after the pre-parse
    CDS2_Frame *parent;
    int32_t mode;                // 0 anisotropic, 1 isotropic, 2 original size
    int32_t extentX, extentY;    // largest right and bottom of its content; 0 unknown
    int32_t reference;           // CDS2_ReferenceKind
    int32_t depth;               // element depth of its own element
    int32_t ownRect;             // its own "rect" was read (pre-parse)
    int32_t showFrame;           // "show-frame" (conversion)
    int32_t taken;               // its own properties were taken (conversion)
    int32_t groupOpen;           // a writer group was opened for it
    int32_t firstElement;        // its element was the page's first
    int32_t level;               // nesting level 1.. of its elements
    char name[CDS_WORK_NAME];    // referenced visualisation
};

void CDS2_prepareParse(); // before the pre-parse: frames, enumerations and state cleared
void CDS2_scaleFrames();  // after the pre-parse: the frames' scales multiplied into their parents
// Resets the import state for a new page (the pending view-jump parameters become placeholders
// of level 0) and opens the TEQ output; 1 when it is open.
int CDS2_beginConversion(const char *teqPath);

// Mode 3 callbacks.
void CDS2_onPreparseStart(XR_Reader *reader, const char *tag);
void CDS2_onPreparseText(XR_Reader *reader, const char *text);
void CDS2_onPreparseEnd(XR_Reader *reader, const char *tag);
// Mode 0 callbacks.
void CDS2_onElementStart(XR_Reader *reader, const char *tag);
void CDS2_onCharData(XR_Reader *reader, const char *text);
void CDS2_onElementEnd(XR_Reader *reader, const char *tag);

// One event of an element kept to be converted later (kind 0 start tag, 1 text, 2 end tag).
struct CDS2_KeptEvent {
    int kind;
    std::string text;
};
// The frames the copies of one column's kept elements take: the same ones for every copy.
struct CDS2_KeptFrames {
    int first = -1, end = -1;
};
// Converts kept elements inside a complex element's conversion as table cells (each hides by its
// own cell result); the complex element's record, type and state are kept as they were. copy
// counts the copies of the same events (0 first): the frames of the groups and references among
// them are the pre-parse's, taken again by each copy and moved dy page pixels down meanwhile.
// Tables among them are converted too (cds2_table.h bounds how deep).
void CDS2_convertKept(XR_Reader *reader, const std::vector<CDS2_KeptEvent> &events, int copy, int dy,
                      CDS2_KeptFrames *frames);

// The frames of the groups and references nested in an array-table column are made in the
// pre-parse but taken only when the column's elements are converted: the pre-parse notes how many
// frames there were at the column's end, and the conversion goes on from there, so that later
// elements keep their own frames whatever the column took.
int CDS2_frameCount();
void CDS2_passFrames(int end);
int CDS2_referenceDepth(); // files being read inside the page's own (references)

int CDS2_pageStarted();          // the page's header (its "size") came first and was written
CDS2_Frame *CDS2_currentFrame(); // the innermost open frame of the conversion pass, or null

// Replaces every "$name$" of text whose name is a placeholder of that level by its value;
// other names keep their dollars. The text is entity-decoded first and ".." folded to "." after;
// at most 250 bytes. Returns text.
char *CDS2_replacePlaceholders(char *text, int size, int level);
// CODESYS text escapes removed in place: with the section-sign escapes of the start page "§§"
// is one '§' and "§x§" is x; else "||" is one '|' and "|x|" is x (x a blank, '<' or '>').
char *CDS2_unescapeText(char *text);
// A file name from page XML made safe: '\' becomes '/'; 0 (logged) for an absolute path, a
// drive, a URL or a ".." segment, which could reach beyond the controller and the RAM disk.
int CDS2_pageFileName(char *name);
