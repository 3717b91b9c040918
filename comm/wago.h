// Wago controllers: the CGI value programs with IEC addresses ("MW4", "IX1.2", "MD10"); a string
// lies in consecutive memory double words, written one by one and joined again when read.
#pragma once

struct SLIST_List;
struct TcrEntry;

constexpr int WAGO_PART_BYTES = 250; // value bytes one order part may ask for

struct WAGO_Address {
    char address[128];
    int kind;       // 0 invalid, 1 plain value, 2 string
    unsigned first; // number of a string's first double word
    int size;       // bytes the value occupies
};

void WAGO_readParams(); // "cgiOrderListMaxSize" and "WAGO_WRITE_ALL_BYTES" of the start page
int WAGO_parseAddress(const char *address, const TcrEntry *entry, WAGO_Address *out); // the kind
int WAGO_writeValue(const char *host, const char *name, const char *value);           // 1 on success
int WAGO_orderValues(const char *host, const char *order, SLIST_List *list);          // 1 on success
int WAGO_readAllParts(const char *host, const char *listName, SLIST_List *list);      // 1 on success
// Stores one part's ReadFile reply from the list position on (also the fuzz target's); 1, or 0
// when the reply does not match the list.
int WAGO_parseReply(const char *text, int length, void **position);
