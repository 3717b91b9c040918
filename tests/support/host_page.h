// The set-up the host tests of one page share: the page as the project in the engine's folder,
// the host's values installed, the engine started on its start page; on a failure a picture of
// the view named after the test, then the engine shut down.
#pragma once

#include "host_harness.h"
#include "host_values.h"
#include "png_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qpt {

class HostPageTest : public ::testing::Test {
  protected:
    explicit HostPageTest(std::string pictures) : pictures_(std::move(pictures)) {}

    // Starts the engine on page with these options (the start page is set here).
    void startPage(const std::vector<uint8_t> &page, HostOptions options) {
        options.url = testDir() + "/engine/Start.html";
        host_ = std::make_unique<Host>(options);
        ASSERT_EQ(host_->init(), 1);
        ASSERT_TRUE(host_->writeProject(page));
        ASSERT_EQ(installHostValues(), 0);
        host_->start();
    }
    void TearDown() override {
        if (!host_) return;
        if (HasFailure())
            host_->writePng(pictureDir() + "/" + pictures_ + "_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        host_->shutdown();
    }

    std::unique_ptr<Host> host_;

  private:
    std::string pictures_;
};

} // namespace qpt
