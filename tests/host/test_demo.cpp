// The bundled demo project through the library: its pages as checked in, values from the
// host's data server. The tank follows the level, the pump's button writes, and ShowDetails
// opens the second page.
#include "host_harness.h"
#include "host_values.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

class Demo : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string demo = qpt::sourceDir() + "/examples/demo/";
        qpt::clearHostValues();
        std::istringstream lines(qpt::readFile(demo + "values.txt"));
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) qpt::setHostValue(line.substr(0, eq), line.substr(eq + 1));
        }
        ASSERT_EQ(qpt::hostValue("Level"), "24");
        qpt::HostOptions o;
        o.url = qpt::testDir() + "/engine/Start.html";
        o.width = 800, o.height = 480;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        for (const char *f : {"Start.html", "Main.teq", "Details.teq"}) {
            const std::string bytes = qpt::readFile(demo + f);
            ASSERT_FALSE(bytes.empty()) << f;
            ASSERT_TRUE(qpt::writeFile(host_->folder() + f, bytes));
        }
        ASSERT_EQ(qpt::installHostValues(), 0);
        host_->start();
    }
    void TearDown() override {
        if (HasFailure()) host_->writePng(qpt::pictureDir() + "/demo.png");
        host_->shutdown();
    }
    std::unique_ptr<qpt::Host> host_;
};

constexpr uint32_t kTank = 0xD0D4D8, kGreen = 0x3CB44B, kOrange = 0xF58231, kStageOn = 0xFFB000;

TEST_F(Demo, TankFollowsTheLevelAndThePumpButtonWrites) {
    // Level 24: the fill is 48 pixels high (242..289) and orange.
    EXPECT_EQ(host_->waitForPixel(520, 280, kOrange), kOrange);
    EXPECT_EQ(host_->pixel(520, 235), kTank);
    qpt::setHostValue("Level", "80"); // 160 pixels high from y 130, green
    EXPECT_EQ(host_->waitForPixel(520, 140, kGreen), kGreen);
    EXPECT_EQ(host_->pixel(520, 120), kTank);

    host_->click(700, 225);
    EXPECT_TRUE(qpt::waitForHostValue(*host_, "Pump", "1")) << qpt::hostValue("Pump");
}

TEST_F(Demo, ShowDetailsOpensTheSecondPageAndClosesIt) {
    EXPECT_EQ(host_->waitForPixel(520, 280, kOrange), kOrange);
    qpt::setHostValue("ShowDetails", "1");
    EXPECT_EQ(host_->waitForPixel(65, 150, kStageOn), kStageOn) << "Stage1 is on";
    qpt::setHostValue("ShowDetails", "0");
    EXPECT_EQ(host_->waitForPixel(520, 280, kOrange), kOrange) << "back on the main page";
}

} // namespace
