// The host's data server.
#include "values/dataserv.h"

#include "foundation/settings.h"
#include "log_capture.h"
#include "values/sysvars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Name passed to the last callback call. The callbacks get no user pointer, so they can report
// back only through a global. No test resets it, so a check on it must follow the call it belongs
// to.
std::string g_lastName;

// A careless host: fills the whole buffer without a terminating zero.
int floodingRead(const char *name, char *value, int size) {
    g_lastName = name;
    std::memset(value, 'x', static_cast<size_t>(size));
    return 1;
}

int acceptingWrite(const char *name, const char *) {
    g_lastName = name;
    return 1;
}

class DataServer : public ::testing::Test {
  protected:
    // The callbacks and the touch switch are process-wide. Putting both back here keeps a test
    // from handing its host to the next one, which may expect none.
    void TearDown() override {
        EXTDS_setCallbacks(nullptr);
        SV_setTouchDisabled(0);
    }
};

TEST_F(DataServer, CallbacksAreCopiedAndChecked) {
    char out[256] = "";
    EXPECT_EQ(EXTDS_readVal("a", out), 0); // no callbacks: nothing read
    EXPECT_EQ(EXTDS_writeVal("a", "1", nullptr), 0);

    // The first field decides: 99 is refused with -7, while 100 is accepted below. The read that
    // follows proves that the refused record was not stored before it was checked.
    QPL_DataservCallbacks old{99, floodingRead, acceptingWrite};
    EXPECT_EQ(EXTDS_setCallbacks(&old), -7);
    EXPECT_EQ(EXTDS_readVal("a", out), 0) << "a refused record was kept";

    QPL_DataservCallbacks cb{100, floodingRead, acceptingWrite};
    EXPECT_EQ(EXTDS_setCallbacks(&cb), 0);
    cb.pReadVal = nullptr; // the engine keeps its own copy
    EXPECT_EQ(EXTDS_readVal("a", out), 1);
    // floodingRead sets every byte it is offered to 'x', so 255 characters in a 256-byte array
    // mean that the last byte is a zero. Without that zero strlen would run past the array.
    EXPECT_EQ(std::strlen(out), 255u); // terminated inside the value
    EXPECT_EQ(EXTDS_writeVal("b", "2", nullptr), 1);
    EXPECT_EQ(g_lastName, "b");

    EXPECT_EQ(EXTDS_setCallbacks(nullptr), 0);
    EXPECT_EQ(EXTDS_readVal("a", out), 0) << "the callbacks outlived their removal";
    EXPECT_EQ(EXTDS_writeVal("b", "3", nullptr), 0);
}

TEST_F(DataServer, TouchSwitch) {
    char out[256] = "";
    SV_setTouchDisabled(1);
    EXPECT_EQ(EXTDS_readVal("QP_DisableTouch", out), 0);
    EXPECT_STREQ(out, "1"); // printed even without a host
    EXPECT_EQ(EXTDS_writeVal("QP_DisableTouch", "0", "10.0.0.9"), 0);
    EXPECT_EQ(SV_touchDisabled(), 1);
    EXPECT_EQ(EXTDS_writeVal("QP_DisableTouch", "0", "127.0.0.1"), 0);
    EXPECT_EQ(SV_touchDisabled(), 0);
}

TEST_F(DataServer, PasswordsAreNotLogged) {
    QPL_DataservCallbacks cb{100, floodingRead, acceptingWrite};
    EXTDS_setCallbacks(&cb);
    qpt::LogCapture log(3);
    EXTDS_writeVal("Station.password", "hunter2", nullptr);
    // This harmless write has to appear in the log. Without it, the check for the missing password
    // would also pass if nothing were logged at all.
    EXTDS_writeVal("Speed", "12", nullptr);
    std::string text = log.text();
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("QPLib: g_pExtDS->pWriteVal(Speed, 12)"), std::string::npos);
}

} // namespace
