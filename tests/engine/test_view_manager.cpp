// View manager: view jumps, reloads, the back key, the built-in form pages and the settings it
// brings back.
#include "engine/view_manager.h"

#include "comm/http_auth.h"
#include "engine/dialog_views.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/page_loading.h"
#include "engine/teq_reader.h"
#include "engine/view_addresses.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "log_capture.h"
#include "page_builder.h"
#include "test_env.h"
#include "test_painter.h"
#include "values/config_values.h"
#include "values/containers.h"
#include "view_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qpt::PageBuilder;

// A page of n test painters, all at the top left, written onto the RAM disk.
void ramPage(const char *name, int n) {
    const PageBuilder b = qpt::testPainterPage(n, 100, 100, 0, 0);
    ASSERT_TRUE(qpt::writeRamFile(name, b.bytes().data(), b.size()));
}

class ViewManager : public ::testing::Test {
  protected:
    void SetUp() override {
        QP_Settings.config_page[0] = 0;
        qpt::resetViewManager();
        ENG_flags = 0;
        TP_register();
        RA_purge(nullptr);
        ramPage("Page.teq", 2);
        VM_setPageName("Page.teq");
        ASSERT_EQ(VM_loadPageByName(VM_REQ_PAGE), 1);
        VM_clearNewPageFlag();
        VM_takeNewPageMode();
        char drop[VM_URL_SIZE];
        VM_takeUrlJumpNotice(drop, sizeof drop);
    }
    void TearDown() override {
        VM_closeDialogAny();
        VM_clearNewPageFlag();
        VM_takeNewPageMode();
    }
};

TEST_F(ViewManager, ViewJumps) {
    VM_jumpToView("  Other.teq");
    EXPECT_EQ(VM_newPageMode(), VM_REQ_PAGE);
    EXPECT_EQ(qpt::requestedPage(), "Other.teq");
    EXPECT_EQ(VM_getState(), 3);
    VM_takeNewPageMode();

    VM_jumpToView("OTHER.TEQ"); // the requested page already
    EXPECT_EQ(VM_newPageMode(), VM_REQ_NONE);
    VM_jumpToView("");
    EXPECT_EQ(VM_newPageMode(), VM_REQ_NONE);

    // "@RELOAD" needs a shown page (state 4 and on); "@FULLRELOAD" keeps the view.
    VM_jumpToView("@RELOAD");
    EXPECT_EQ(VM_newPageMode(), VM_REQ_NONE) << "state 3: nothing to reload";
    VM_setState(4);
    VM_jumpToView("@RELOAD");
    EXPECT_EQ(VM_newPageMode(), VM_REQ_RELOAD);
    EXPECT_EQ(qpt::requestedPage(), "Page.teq") << "the shown page";
    VM_takeNewPageMode();
    VM_setState(4);
    VM_jumpToView("@FULLRELOAD");
    EXPECT_EQ(VM_newPageMode(), VM_REQ_RELOAD_KEEP_VIEW);
}

// Switching the automatic scale on while the configuration is loaded reads the shown page again
// at the new scale and keeps the view where it was.
TEST_F(ViewManager, AutoScaleSwitchReloadsKeepingTheView) {
    const std::string file = ::testing::TempDir() + "autoscale.ini";
    ASSERT_TRUE(qpt::writeFile(file, "QP_Config.Panel=north\n"));
    STR_copy(QP_Settings.config_file, file.c_str(), sizeof QP_Settings.config_file);
    CONF_load();
    VM_setState(4);
    EXPECT_EQ(CONF_onWrite("QP_Config.AutoScaleEn", "1"), 1);
    EXPECT_EQ(VM_newPageMode(), VM_REQ_RELOAD_KEEP_VIEW);
    EXPECT_EQ(qpt::requestedPage(), "Page.teq");
    EXPECT_EQ(QP_Settings.scale_factor, 0.0f) << "automatic";
    QP_Settings.config_file[0] = 0;
    CONF_load();
}

// A jump away from an open dialog closes it; the keypad page opens as a dialog.
TEST_F(ViewManager, JumpsAndDialogs) {
    ramPage("Dlg.teq", 1);
    ASSERT_EQ(VM_openDialogPage("Dlg.teq"), 1);
    ASSERT_EQ(VM_openDialogView(), 1);
    VM_jumpToView("keypad.teq");
    EXPECT_FALSE(VM_isDialogOpen());
    EXPECT_TRUE(VM_isDialogRequested());
    EXPECT_STREQ(VM_getDialogPage(), "keypad.teq");
    EXPECT_EQ(OB_getCount(), 2);
    EXPECT_EQ(VM_newPageMode(), VM_REQ_NONE) << "a dialog, not a page";
}

// The back key: a dialog first; then the previous address (which the host confirms); on the
// first page the configuration page, or nothing.
TEST_F(ViewManager, BackKey) {
    EXPECT_EQ(VM_goBack(), 0) << "first page, no configuration page";

    ramPage("Dlg.teq", 1);
    ASSERT_EQ(VM_openDialogPage("Dlg.teq"), 1);
    ASSERT_EQ(VM_openDialogView(), 1);
    EXPECT_EQ(VM_goBack(), 1);
    EXPECT_FALSE(VM_isDialogOpen());

    VM_setCurrentUrl("Local/a.html");
    VM_setCurrentUrl("Local/b.html");
    EXPECT_EQ(VM_goBack(), 2);
    char notice[VM_URL_SIZE];
    ASSERT_EQ(VM_takeUrlJumpNotice(notice, sizeof notice), 1) << "the host confirms the address";
    EXPECT_STREQ(notice, "Local/a.html");

    VM_clearUrlStack();
    VM_setCurrentUrl("Local/a.html");
    STR_copy(QP_Settings.config_page, "Local/Config.html", sizeof QP_Settings.config_page);
    EXPECT_EQ(VM_goBack(), 2);
    EXPECT_EQ(VM_urlStackCount(), 0);
    VM_takeUrlJumpNotice(notice, sizeof notice);
    EXPECT_STREQ(notice, "Local/Config.html");
}

// The authentication page's containers mark the credentials pending (server or proxy) and
// close the page; the form page's request is logged without its password.
TEST_F(ViewManager, BuiltInFormPages) {
    CO_writeValue("QP_AUTH.scheme", "Basic");
    CO_writeValue("QP_AUTH.user", "op");
    CO_writeValue("QP_AUTH.pass", "pw");
    CO_writeValue("QP_AUTH.isProxy", "1");
    VM_applyAuthForm(0);
    EXPECT_TRUE(ENG_hasFlag(ENG_FLAG_AUTH_PROXY));
    EXPECT_FALSE(ENG_hasFlag(ENG_FLAG_AUTH_SERVER));
    HTTP_endLoginForm(0);
    char pass[256];
    CO_readValue("QP_AUTH.pass", pass);
    EXPECT_STREQ(pass, "") << "the password is used once";
    CO_writeValue("QP_AUTH.pass", "pw");
    CO_writeValue("QP_AUTH.isProxy", "0");
    VM_applyAuthForm(0);
    EXPECT_TRUE(ENG_hasFlag(ENG_FLAG_AUTH_SERVER));

    qpt::LogCapture log;
    CO_writeValue("@CURRENT_URL", "http://plc/dir/login.htm");
    VM_submitForm("PUT", "login.cgi?user=op&pwd=hunter22");
    EXPECT_NE(log.text().find("login.cgi?user=op&pwd=***"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("hunter22"), std::string::npos);
}

TEST_F(ViewManager, ApplySettingsBringsBackTheConfiguredState) {
    QP_Settings.scale_factor = 2.0f;
    ENG_setFlag(0x1, true);
    QP_Settings.featureFlags |= CFG_FEATURE_CSV_V1;
    VM_applySettings();
    EXPECT_FLOAT_EQ(TEQ_getScale(1), 2.0f);
    EXPECT_FLOAT_EQ(TEQ_getScaleMode(), 2.0f);
    EXPECT_FALSE(ENG_hasFlag(0x1));
    EXPECT_FALSE(QP_Settings.featureFlags & CFG_FEATURE_CSV_V1);
    QP_Settings.scale_factor = -1.0f; // stretch: the factors stay
    VM_applySettings();
    EXPECT_FLOAT_EQ(TEQ_getScale(1), 2.0f);
    QP_Settings.scale_factor = 1.0f;
    VM_applySettings();
}

} // namespace
