// A start page read the way the engine reads one, for unit tests whose modules answer only
// after a start page's parameters were taken (symbol look-ups, start-page parameters). Header
// only; it drives the page loading of the engine's objects directly.
#pragma once

#include "comm/html_list.h"
#include "engine/main_loop.h"
#include "engine/page_loading.h"
#include "engine/view_addresses.h"
#include "page_builder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace qpt {

// A start-page parameter element.
inline std::string startParam(const std::string &name, const std::string &value) {
    return "<param name=\"" + name + "\" value=\"" + value + "\">";
}

// Writes a start page of the project "Values" with the parameters given (and an empty main
// page) into the test folder and loads it as the engine loads a start page: afterwards its
// parameters are taken and the stores are those of a fresh page.
inline void readStartPage(const std::string &params = "") {
    const std::string dir = testDir() + "/";
    PageBuilder empty;
    empty.header().dimension(100, 100).endMarker();
    ASSERT_TRUE(writeFile(dir + "ValuesMain.teq", std::string(empty.bytes().begin(), empty.bytes().end())));
    const std::string start = dir + "values-start.htm";
    ASSERT_TRUE(writeFile(start, "<html><body><applet code=\"torvaneVelk.class\">" +
                                     startParam("ProjectName", "Values") + startParam("MainTEQName", "ValuesMain.teq") +
                                     params + "</applet></body></html>"));
    VM_setState(0);
    VM_resetPageState();
    VM_setLooping();
    VM_resetUrlState();
    ASSERT_EQ(loadHtmlFile(start.c_str()), 1);
    ASSERT_EQ(HL_paramsLoaded.load(), 1);
}

} // namespace qpt
