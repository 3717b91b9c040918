// CODESYS V2 conversion and value client.
#include "codesys/cds2.h"

#include <cstring>

// Not built yet: there is no CODESYS V2 client, so its reads report failure.
int CDS_readAllValues(const char *, SLIST_List *) {
    return 0;
}

char *CDS_stripLeadingDot(char *symbol) {
    if (symbol && symbol[0] == '.') std::memmove(symbol, symbol + 1, std::strlen(symbol));
    return symbol;
}

// Not built yet: no symbol export file is written until the CODESYS import lands.
void CDS_appendTcrLine(const char *, const char *, const char *, int) {}

// Not built yet: no CODESYS V2 project is read until the CODESYS import lands.
void CDS_loadProject() {}
// Not built yet: without a CODESYS V2 session there are no session values.
void CDS_afterPageLoad() {}
// Not built yet: without a CODESYS V2 session no project change is seen.
int CDS_projectChanged() {
    return 0;
}

// Not built yet: no CODESYS V2 project is loaded, so none keeps its pictures compressed.
int CDS_picturesCompressed() { return 0; }

// Not built yet: the compressed pictures of a CODESYS V2 project are fetched once its client lands.
int CDS_fetchCompressed(const char *) { return 0; }
