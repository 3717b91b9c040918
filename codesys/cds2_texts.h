// CODESYS V2 text lists and language files: the project's texts become one language CSV file per
// language on the RAM disk ("<language>.csv"), once per project.
#pragma once

struct XR_Reader;

void CDS2_writeTexts();                     // once per project: from the text lists, else the language file
int CDS2_addTextListFile(const char *name); // 2 listed already, 1 added, 0 not
void CDS2_setLanguageFile(const char *name); // the first one named is kept
int CDS2_languageIndex(const char *file);   // position in the language list, -1 when absent
int CDS2_isLanguage(const char *file);      // 1 when listed (case ignored)
int CDS2_languageCount();
const char *CDS2_languageAt(int i);
const char *CDS2_defaultLanguage(); // the default language file, else the first; null when none
void CDS2_initLanguage();           // the first converted page of a project picks the language

// The INI-like reader of language files: lines in the 20480-byte work buffer; each "key=value" of
// a section (after the first line that begins with a digit) goes to callback (entry index within
// the section, section, key, decoded value) until it answers 0. Entries of the last section.
int CDS_readIniSections(const char *file,
                        int (*callback)(int index, const char *section, const char *key, const char *value));
// "''text''" decoded ("$$" '$', "$'" quote, "$N" "\n" as two characters, "$R" dropped, "$T" two
// blanks); other texts unchanged. In place; returns text.
char *CDS_decodeStringLiteral(char *text);

// Mode 1 callbacks.
void CDS2_onTextListStart(XR_Reader *reader, const char *tag);
void CDS2_onTextListText(XR_Reader *reader, const char *text);
void CDS2_onTextListEnd(XR_Reader *reader, const char *tag);
