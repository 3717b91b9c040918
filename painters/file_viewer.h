// File viewer painter (class FileViewerP): a text, a text file or an alarm list shown as a
// scrollable table. Rows are selected with the pointer or the arrow keys (several at once in
// multi-select mode); selection actions write the row number, the row text or one cell; an
// editable viewer opens the edit overlay over its value.
#pragma once

#include "engine/painter_lists.h"
#include "painters/file_viewer_text.h"
#include "painters/scroll_bars.h"

#include <cstdint>

struct ALR_ListContext;

constexpr uint32_t FV_FLAG_EDITING = 0x01, FV_FLAG_EDITABLE = 0x02, FV_FLAG_HGRID = 0x10, FV_FLAG_WRAP = 0x20,
                   FV_FLAG_MULTI = 0x40, FV_FLAG_RAW = 0x80;

struct FV_Object {
    MP_PainterHead head;
    uint32_t flags;           // FV_FLAG_*
    FV_Layout layout;
    int32_t savedFirst;       // first visible row when key mode began
    int32_t keyMode;          // -1 off, else the cursor's absolute row + 1 at entry
    SB_Bar bar;
    char text[256];           // the value text of sources that do not resolve; the edit copy
    int32_t refresh, drawCounter;
    uint32_t rowColour;       // row text colour, its alpha in the top byte
    ALR_ListContext *alarm;   // the alarm list the viewer hosts, or null
    char ownFile[8];          // "_FV" and the object id, empty until used
    char fileName[260];       // the resolved file name of a file source
    uint8_t source;           // what was read last: 0 nothing, 1 file, 2 missing file, 3 text, 4 alarm list
    uint8_t draws;            // drawings so far (up to 2)
    uint8_t dragging;         // the scroll bar's thumb is dragged
    int16_t editKind;         // kind of the edited value
    char editName[256];       // name of the edited value
};

OB_Object *FileViewerP_load(RES_Handle h, OB_Object *templ);
int16_t FileViewerP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void FileViewerP_draw(OB_Object *ob, int32_t full);
// The row moves by delta (DOWN +1, UP -1) with selection actions, else the view scrolls.
void FV_scroll(OB_Object *ob, int32_t delta);
int FV_writeSelection(OB_Object *ob); // the selection actions that hold; the number written
