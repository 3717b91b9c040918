// The current target's kind and vendor variant (set by comm/target.cpp).
#include "foundation/target_kinds.h"

int TargetType = TT_OWN_CGI;
int VendorCode = VC_NONE;
