// The painter classes of this subsystem, installed into the painter factory.
#include "painters/painter_classes.h"

#include "engine/painter_factory.h"
#include "painters/event_painter.h"
#include "painters/plain_text.h"
#include "painters/ramps.h"
#include "painters/rectangle.h"
#include "painters/text_field.h"

namespace {

// Maps painter class names to their load functions in a constant table and registers each pair
// with the painter factory, so that a class listed here can be loaded by its name.
struct ClassLoader {
    const char *name;
    MP_LoaderFn loader;
};

// Both rectangle names share one loader; a further class needs a row here.
constexpr ClassLoader kClasses[] = {
    {"XRectangleP", XRectangleP_load}, {"DefaultRectangleP", XRectangleP_load}, {"TextFieldP", TextFieldP_load},
    {"EventP", EventP_load},           {"DefaultTextP", DefaultTextP_load},     {"IDegradeHP", IDegradeHP_load},
    {"IDegradeVP", IDegradeVP_load},   {"XDegradeVP", XDegradeVP_load},
};

} // namespace

void PNT_registerClasses() {
    for (const auto &c : kClasses) MP_setLoader(c.name, c.loader);
}
