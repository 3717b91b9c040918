#include "codesys/cds3.h"

// Not built yet: without a V3 connection there is no viewport to send.
void CDS3_resendViewport() {}
