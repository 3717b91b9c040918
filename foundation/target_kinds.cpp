// The current target's kind and vendor variant (set by comm/target.cpp).
#include "foundation/target_kinds.h"

std::atomic<int> TargetType{TT_OWN_CGI};
std::atomic<int> VendorCode{VC_NONE};
