// Page events through the library: when a page's first values arrive, its objects run their
// gained-focus actions once.
#include "host_page.h"
#include "page_builder.h"
#include "painter_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kPpo = 1, kText = 3;
constexpr int kGainedFocus = 4, kWrite = 14;

class FocusEvents : public qpt::HostPageTest {
  protected:
    FocusEvents() : HostPageTest("focus") {}
};

TEST_F(FocusEvents, FirstValuesRunTheGainedFocusActions) {
    qpt::clearHostValues();
    qpt::setHostValue("Greeted", "0");
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    qpt::painterHeader(b, "XRectangleP", 10, 10, 50, 30);
    qpt::writeLists(b, {}, {{kGainedFocus, kWrite, kPpo, "Greeted", kText, "1"}});
    b.endMarker();
    qpt::HostOptions o;
    o.width = 200, o.height = 100;
    o.settings["debug_level"] = "2";
    startPage(b.bytes(), o);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Greeted", "1")) << qpt::hostValue("Greeted");
    host_->shutdown(); // the log file is written in blocks: read once the engine closed it
    EXPECT_NE(host_->logText().find("Gain Focus\n"), std::string::npos) << host_->logText();
}

} // namespace
