// Pages of test painters on the RAM disk and a fresh view manager, for the tests of page
// loading, view addresses, the view manager and dialog views.
#pragma once

#include "engine/main_loop.h"
#include "engine/view_addresses.h"
#include "foundation/ramdisk.h"
#include "page_builder.h"
#include "ram_files.h"
#include "test_painter.h"

#include <gtest/gtest.h>

#include <string>

namespace qpt {

// A page of w x h holding n test painters of 10 x 10, the i-th at (i * dx, i * dy).
inline PageBuilder testPainterPage(int n, int w, int h, int dx, int dy) {
    PageBuilder b;
    b.header().dimension(w, h);
    for (int i = 0; i < n; i++) {
        PageBuilder::Painter p;
        p.x = i * dx, p.y = i * dy;
        p.className = TP_CLASS_NAME;
        p.recordSize = 5;
        b.painter(p).listsHeader(5).count(0).count(0).count(0);
    }
    b.endMarker();
    return b;
}

// The view manager as at start-up: state 0, no page, the outer loop running, no addresses.
inline void resetViewManager() {
    VM_setState(0);
    VM_resetPageState();
    VM_setLooping();
    VM_resetUrlState();
}

// The page the view manager is asked to show next.
inline std::string requestedPage() {
    char name[VM_URL_SIZE];
    VM_copyPageName(name, sizeof name);
    return name;
}

} // namespace qpt
