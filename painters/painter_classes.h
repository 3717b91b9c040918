// The painter classes of this subsystem, installed into the painter factory.
#pragma once

void PNT_registerClasses(); // installs every class loader built so far (repeatable)
