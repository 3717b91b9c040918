// CODESYS V2 dynamic properties: an element's (or a frame's) expressions over controller
// variables become an invisible event object placed before it, whose actions compute each
// expression into a container named after the property and the object index; the painters'
// repaint records read those containers. Single tokens are read directly, and some single
// constants change the geometry at conversion time.
#pragma once

struct CDS2_TokenList;
struct CDS2_Frame;

// The list of the element that an expression property fills, or null for an event property
// or a property that has none (the spare list then takes it).
CDS2_TokenList *CDS2_propertyList(const char *tag);
// The element's properties: constants applied, one event object for its expressions, its
// rotation, font and alignment blocks and the offsets of its moving frames. At the element's
// end, before its painter.
void CDS2_emitDynamicProperties();
// A group's or reference's own properties: taken from the current record into the frame and
// written as its event objects (when the first element inside starts, or at its end).
void CDS2_emitFrameProperties(CDS2_Frame *frame);
int CDS2_frameMoves(const CDS2_Frame *frame); // 1 when its position or size is computed
