// CODESYS V2 built-in dialogs appended to converted pages.
#pragma once

// Appends the built-in dialogs that the page's elements requested and closes the TEQ output;
// 1 when every byte of the page was written.
int CDS2_appendDialogs();
