// The control module: registration through the registry file and the user's typelib folder,
// its class objects, a container creating the control by its ProgID, and the property page.
#include "container.h"
#include "standin/standin.h"
#include "test_env.h"
#include "xvfb.h"

#include "activex/qpax_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *kCtrlId = "{7AE05A79-2C9C-4EEF-8FE8-315D2D069CCE}";
const char *kPageId = "{F3F117C0-8187-4468-8F36-06C3B28F91FC}";

std::string registryFile() {
    return qpt::testDir() + "/config/Kestrelwork/Classes/registry";
}
std::string placedTypeLib() {
    return qpt::testDir() + "/.local/share/Kestrelwork/girepository-1.0/QPAX-1.8.typelib";
}

// Whether the registry file still names any of the module's ids.
bool registryNamesTheModule() {
    const std::string text = qpt::readFile(registryFile());
    for (const char *id : {kCtrlId, kPageId, "QPAX.QPAXCtrl.1", "QPAX.QPaxPropPage.1"})
        if (text.find(id) != std::string::npos) return true;
    return false;
}

class ActiveXModule : public ::testing::Test {
  protected:
    void SetUp() override { STANDIN_reset(); }
};

// Registered, a container creates the control by its ProgID; unregistered, nothing of the
// module's ids is left.
TEST_F(ActiveXModule, RegisterCreateByProgIdAndUnregisterLeavesNothing) {
    qpt::Xvfb x;
    QPT_START_XVFB(x);
    ASSERT_TRUE(qpaxt::startGtk());

    ASSERT_EQ(DllRegisterServer(), QPAX_S_OK);
    const std::string text = qpt::readFile(registryFile());
    for (const std::string &line : std::vector<std::string>
         {"[QPAX.QPAXCtrl.1]", "CLSID={7AE05A79-2C9C-4EEF-8FE8-315D2D069CCE}",
          "[CLSID\\{7AE05A79-2C9C-4EEF-8FE8-315D2D069CCE}]", "ProgID=QPAX.QPAXCtrl.1",
          "InprocServer32=" QPAX_LIBRARY, "ThreadingModel=Apartment", "MiscStatus=131473",
          "TypeLib={E579F913-B5AB-4BB2-829A-0CEF20D5F51E}", "Version=1.8", "TypeLibPath=" + placedTypeLib(),
          "[CLSID\\{F3F117C0-8187-4468-8F36-06C3B28F91FC}]", "Name=QPAX Property Page"})
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(qpt::readFile(placedTypeLib()), qpt::readFile(QPAX_TYPELIB)) << "the typelib in the user's folder";
    gchar *typeLib = qpax_ctrl_get_type_lib();
    EXPECT_STREQ(typeLib, placedTypeLib().c_str());
    g_free(typeLib);

    std::string why;
    GObject *created = qpaxt::createByProgId("QPAX.QPAXCtrl.1", &why);
    ASSERT_NE(created, nullptr) << why;
    EXPECT_TRUE(QPAX_IS_CTRL(created));
    EXPECT_EQ(DllCanUnloadNow(), QPAX_S_FALSE) << "a control lives";
    qpaxt::Form f = qpaxt::showForm(200, 100, QPAX_CTRL(created));
    EXPECT_TRUE(qpaxt::pumpUntil([] { return qpaxt::indexOf("QPL_start()") >= 0; })) << "it runs the engine";
    gtk_widget_destroy(f.window);
    EXPECT_EQ(DllCanUnloadNow(), QPAX_S_OK);

    ASSERT_EQ(DllUnregisterServer(), QPAX_S_OK);
    EXPECT_FALSE(registryNamesTheModule()) << qpt::readFile(registryFile());
    EXPECT_FALSE(fs::exists(placedTypeLib()));
    EXPECT_EQ(qpax_ctrl_get_type_lib(), nullptr);
}

// Each step stops the export at its first failure with its own code; a failed typelib step
// leaves the classes untouched.
TEST_F(ActiveXModule, FailedStepsGiveTheirCodes) {
    // The typelib is taken from beside the library: a copy of the library alone has none.
    const std::string lonely = qpt::testDir() + "/lonely";
    fs::create_directories(lonely);
    fs::copy_file(QPAX_LIBRARY, lonely + "/libqpax.so");
    void *copy = dlopen((lonely + "/libqpax.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    auto registerCopy = reinterpret_cast<QPAX_HRESULT (*)()>(dlsym(copy, "DllRegisterServer"));
    ASSERT_NE(registerCopy, nullptr);
    EXPECT_EQ(registerCopy(), QPAX_SELFREG_E_TYPELIB);
    EXPECT_FALSE(registryNamesTheModule());
    dlclose(copy);

    // The user's typelib folder cannot be made.
    const std::string data = qpt::testDir() + "/.local/share/Kestrelwork";
    fs::create_directories(fs::path(data).parent_path());
    ASSERT_TRUE(qpt::writeFile(data, "in the way"));
    EXPECT_EQ(DllRegisterServer(), QPAX_SELFREG_E_TYPELIB);
    EXPECT_FALSE(registryNamesTheModule());
    fs::remove(data);

    // Nothing registered: nothing to unregister.
    EXPECT_EQ(DllUnregisterServer(), QPAX_SELFREG_E_TYPELIB);

    // The registry file cannot be written.
    const std::string classes = qpt::testDir() + "/config/Kestrelwork/Classes";
    fs::create_directories(fs::path(classes).parent_path());
    ASSERT_TRUE(qpt::writeFile(classes, "in the way"));
    EXPECT_EQ(DllRegisterServer(), QPAX_SELFREG_E_CLASS);
    EXPECT_TRUE(fs::exists(placedTypeLib())) << "the typelib step came first";
    fs::remove(classes);

    // Registered, then the registry file is read-only: the classes stay.
    ASSERT_EQ(DllRegisterServer(), QPAX_S_OK);
    ASSERT_EQ(chmod(registryFile().c_str(), 0400), 0);
    EXPECT_EQ(DllUnregisterServer(), QPAX_SELFREG_E_CLASS);
    EXPECT_TRUE(registryNamesTheModule());
    EXPECT_FALSE(fs::exists(placedTypeLib()));
}

TEST_F(ActiveXModule, ClassObjectsAreTheTwoClasses) {
    GType type = 0;
    EXPECT_EQ(DllGetClassObject(kCtrlId, &type), QPAX_S_OK);
    EXPECT_EQ(type, QPAX_TYPE_CTRL);
    EXPECT_EQ(DllGetClassObject("{7ae05a79-2c9c-4eef-8fe8-315d2d069cce}", &type), QPAX_S_OK) << "ids in any case";
    EXPECT_EQ(type, QPAX_TYPE_CTRL);
    EXPECT_EQ(DllGetClassObject(kPageId, &type), QPAX_S_OK);
    EXPECT_EQ(type, QPAX_TYPE_PROP_PAGE);
    EXPECT_EQ(DllGetClassObject("{E579F913-B5AB-4BB2-829A-0CEF20D5F51E}", &type), QPAX_CLASS_E_NOTAVAILABLE);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(DllGetClassObject(nullptr, &type), QPAX_CLASS_E_NOTAVAILABLE);
    EXPECT_EQ(DllGetClassObject(kCtrlId, nullptr), QPAX_E_POINTER);
    EXPECT_STREQ(qpax_ctrl_get_class_id(), kCtrlId);
    EXPECT_EQ(qpax_ctrl_get_misc_status(), 0x20191u);
    EXPECT_EQ(DllCanUnloadNow(), QPAX_S_OK);
}

// A host that asks for the property pages gets one, captioned "General".
TEST_F(ActiveXModule, OnePropertyPageCaptionedGeneral) {
    qpt::Xvfb x;
    QPT_START_XVFB(x);
    ASSERT_TRUE(qpaxt::startGtk());
    gchar **ids = qpax_ctrl_get_prop_page_ids();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(g_strv_length(ids), 1u);
    EXPECT_STREQ(ids[0], kPageId);
    g_strfreev(ids);

    qpaxt::Form f = qpaxt::showForm(200, 100);
    {
        qpaxt::DialogAnswerer answerer;
        qpax_ctrl_show_property_pages(f.ctrl); // returns once every page was answered
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, "General");
    }
    gtk_widget_destroy(f.window);
    EXPECT_EQ(DllCanUnloadNow(), QPAX_S_OK) << "the page went with its dialog";
}

} // namespace
