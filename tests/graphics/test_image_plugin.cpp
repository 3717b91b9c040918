// The image plug-in: a small host program, copied into a folder of its own, binds the plug-in
// library that lies beside it, and only that one: a copy in the working folder or on the
// loader's search path is not taken. The plug-in paints the PNG picture of a page magenta.
#include "page_builder.h"
#include "pictures.h"
#include "test_env.h"
#include "test_painter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class ImagePlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        work = qpt::testDir() + "/work";
        fs::create_directories(work);
        // A page of one picture: an opaque red PNG at (200, 150).
        qpt::PageBuilder b;
        b.header().dimension(300, 200).background(255, 255, 255);
        qpt::PageBuilder::Painter p;
        p.x = 200, p.y = 150, p.w = 8, p.h = 8;
        p.className = TP_PICTURE_CLASS_NAME;
        b.painter(p).listsHeader(5).count(0).count(0).count(0).shortString("pic.png").endMarker();
        ASSERT_TRUE(qpt::writeFile(work + "/pic.teq", std::string(b.bytes().begin(), b.bytes().end())));
        ASSERT_TRUE(qpt::writeFile(work + "/Start.html", qpt::startPage("pic.teq")));
        ASSERT_EQ(qpt::python("from PIL import Image\nImage.new('RGBA', (8, 8), (255, 0, 0, 255)).save('work/pic.png')\n"
                              "print('ok')\n"),
                  "ok\n");
    }
    // Copies the host program into folder (and the plug-in beside it when asked); runs it in
    // the working folder with env before it; what it printed.
    std::string run(const std::string &folder, bool withPlugin, const std::string &env = "") {
        fs::create_directories(folder);
        fs::copy_file(QP_PLUGIN_PROBE, folder + "/probe", fs::copy_options::overwrite_existing);
        if (withPlugin) fs::copy_file(QP_TEST_PLUGIN, folder + "/libkwkimgapi.so", fs::copy_options::overwrite_existing);
        const std::string cmd = "cd '" + work + "' && " + env + " '" + folder + "/probe' '" + work + "' 2>&1";
        std::string out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    std::string log() const { return qpt::readFile(work + "/qplib_log.txt"); }
    std::string work;
};

TEST_F(ImagePlugin, TheLibraryBesideTheProgramDrawsThePictures) {
    const std::string app = qpt::testDir() + "/app";
    EXPECT_EQ(run(app, true), "ff00ff\n");
    EXPECT_NE(log().find("Image plug-in loaded: " + app + "/libkwkimgapi.so\n"), std::string::npos) << log();
    EXPECT_NE(log().find("KWKIMG init (7)\n"), std::string::npos);
    EXPECT_NE(log().find("KWKIMG Library Version: 3\n"), std::string::npos);
}

TEST_F(ImagePlugin, CopiesElsewhereAreNotTaken) {
    const std::string bare = qpt::testDir() + "/bare", elsewhere = qpt::testDir() + "/libs";
    fs::create_directories(elsewhere);
    fs::copy_file(QP_TEST_PLUGIN, work + "/libkwkimgapi.so");
    fs::copy_file(QP_TEST_PLUGIN, elsewhere + "/libkwkimgapi.so");
    // The engine's own drawing of the red picture.
    EXPECT_EQ(run(bare, false, "LD_LIBRARY_PATH='" + elsewhere + "'"), "ff0000\n");
    EXPECT_EQ(log().find("KWKIMG init"), std::string::npos);
    EXPECT_NE(log().find("Image plug-in libkwkimgapi.so not found\n looked for " + bare + "/libkwkimgapi.so\n"), std::string::npos)
        << log();
}

} // namespace
