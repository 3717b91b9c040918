// The File menu's recent documents: the last addresses and files opened, newest first, at most
// MRU_SIZE. They are kept in the registry as the class library keeps its list: section
// "Recent File List", values "File1" (the newest) to "File10".
//
// An address keeps no secret: the password of "user:pass@" and of a "vnc:" address is left out
// (the viewer asks for it when the address is chosen again), and an address with a password in
// its query is not kept at all. A local file is kept with its absolute path.
//
// Main thread only.
#pragma once

constexpr int MRU_SIZE = 10;
constexpr const char *MRU_SECTION = "Recent File List";

void MRU_load();                   // the list as the registry holds it
int MRU_add(const char *document); // 1 when it became the first entry (and was stored); 0 when not kept
int MRU_count();
const char *MRU_entry(int index); // the entry (0 the newest), null beyond the list
// The menu's label of an entry: "_1 " and the entry (underscores doubled, a long one shortened
// in the middle); "" beyond the list.
void MRU_label(int index, char *out, int size);
// The form of a document the list keeps ("" when it is not kept): see above.
void MRU_keptForm(const char *document, char *out, int size);
