// The bundled demo project through the library: its pages as checked in, values from the
// host's data server. The tank follows the level, the pump's button writes, and ShowDetails
// opens the second page.
#include "host_harness.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::mutex g_mutex;
std::map<std::string, std::string> g_values;

int readVal(const char *name, char *value, int size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_values.find(name ? name : "");
    if (it == g_values.end() || size <= 0) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}
int writeVal(const char *name, const char *value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values[name ? name : ""] = value ? value : "";
    return 1;
}
void setValue(const std::string &name, const std::string &value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values[name] = value;
}
std::string valueOf(const std::string &name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_values.find(name);
    return it == g_values.end() ? "" : it->second;
}

class Demo : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string demo = qpt::sourceDir() + "/examples/demo/";
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_values.clear();
            std::istringstream lines(qpt::readFile(demo + "values.txt"));
            for (std::string line; std::getline(lines, line);) {
                const auto eq = line.find('=');
                if (eq != std::string::npos) g_values[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        ASSERT_EQ(valueOf("Level"), "24");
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
        QPL_DataservCallbacks cb{100, readVal, writeVal};
        ASSERT_EQ(QPL_setDataservCallbacks(&cb), 0);
        host_->start();
    }
    void TearDown() override {
        if (HasFailure()) host_->writePng(qpt::pictureDir() + "/demo.png");
        host_->shutdown();
    }
    uint32_t waitForPixel(int x, int y, uint32_t want) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        uint32_t seen = 0xFFFFFFFF;
        while (std::chrono::steady_clock::now() < end) {
            host_->update();
            host_->paint();
            if ((seen = host_->pixel(x, y)) == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }
    std::unique_ptr<qpt::Host> host_;
};

constexpr uint32_t kTank = 0xD0D4D8, kGreen = 0x3CB44B, kOrange = 0xF58231, kStageOn = 0xFFB000;

TEST_F(Demo, TankFollowsTheLevelAndThePumpButtonWrites) {
    // Level 24: the fill is 48 pixels high (242..289) and orange.
    EXPECT_EQ(waitForPixel(520, 280, kOrange), kOrange);
    EXPECT_EQ(host_->pixel(520, 235), kTank);
    setValue("Level", "80"); // 160 pixels high from y 130, green
    EXPECT_EQ(waitForPixel(520, 140, kGreen), kGreen);
    EXPECT_EQ(host_->pixel(520, 120), kTank);

    host_->click(700, 225);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (valueOf("Pump") != "1" && std::chrono::steady_clock::now() < end) {
        host_->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(valueOf("Pump"), "1");
}

TEST_F(Demo, ShowDetailsOpensTheSecondPageAndClosesIt) {
    EXPECT_EQ(waitForPixel(520, 280, kOrange), kOrange);
    setValue("ShowDetails", "1");
    EXPECT_EQ(waitForPixel(65, 150, kStageOn), kStageOn) << "Stage1 is on";
    setValue("ShowDetails", "0");
    EXPECT_EQ(waitForPixel(520, 280, kOrange), kOrange) << "back on the main page";
}

} // namespace
