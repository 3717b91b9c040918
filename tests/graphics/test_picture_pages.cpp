// Pages show pictures of every format: a page of picture objects loaded and drawn by the
// engine thread, read back through the host's paint call.
#include "host_harness.h"
#include "png_writer.h"
#include "page_builder.h"
#include "picture_files.h"
#include "pictures.h"
#include "test_env.h"
#include "test_painter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Shown {
    const char *file;
    uint32_t pixel; // 0x00RRGGBB at the box's centre
};

TEST(PicturePages, EveryFormatIsShown) {
    TP_registerPicture();
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 270;
    o.height = 40;
    qpt::Host host(o);
    const std::string dir = host.folder();
    // BMP, SVG, and the picture files an independent encoder made.
    ASSERT_TRUE(qpt::writeBmp("engine/pic.bmp", 20, 20, 0x112233));
    ASSERT_EQ(qpt::python("from PIL import Image\n"
                          "Image.new('P', (20, 20), 3).save('engine/pic.gif')\n"
                          "Image.new('RGB', (20, 20), (0, 200, 0)).save('engine/pic.png')\n"
                          "Image.new('RGB', (20, 20), (200, 0, 0)).save('engine/pic.jpg', quality=100)\n"
                          "Image.new('RGB', (20, 20), (0, 0, 200)).save('engine/photo.dat', 'JPEG', quality=100)\n"
                          "print('ok')\n"),
              "ok\n");
    // RLE: 20 rows of 20 pixels of 0x445566 (blue, green, red in file order).
    std::string rle = std::string("RLE\x01\x18\x00\x14\x00\x14X", 10);
    for (int row = 0; row < 20; ++row) rle += std::string("\x14\x66\x55\x44\x00\x0A", 6);
    ASSERT_TRUE(qpt::writeFile(dir + "pic.rle", rle));
    // XBM: a black square.
    std::string bits;
    for (int i = 0; i < 60; ++i) bits += "0xff, ";
    ASSERT_TRUE(qpt::writeFile(dir + "pic.xbm", "#define p_width 20\n#define p_height 20\nstatic char p_bits[] = { " + bits + "};\n"));
    // XBM as X programs write it: the image's name holds a 'w' and an 'h', values in "0X" form.
    std::string upper;
    for (int i = 0; i < 60; ++i) upper += "0XFF, ";
    ASSERT_TRUE(qpt::writeFile(dir + "arrow.xbm", "#define arrow_width 20\n#define arrow_height 20\n"
                                                  "static char arrow_bits[] = { " + upper + "};\n"));
    // SVG: a square drawn by the vector canvas.
    ASSERT_TRUE(qpt::writeFile(dir + "pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                                                "<rect width=\"20\" height=\"20\" fill=\"rgb(10,120,240)\"/></svg>\n"));
    // GIF entry 3 of PIL's greyscale palette.
    const Shown shown[] = {{"pic.bmp", 0x112233}, {"pic.gif", 0x030303}, {"pic.rle", 0x445566}, {"pic.xbm", 0x000000},
                           {"pic.png", 0x00C800}, {"pic.jpg", 0xC80000}, {"photo.dat", 0x0000C8},
                           {"pic.svg", 0x0A78F0}, {"arrow.xbm", 0x000000}};
    qpt::PageBuilder b;
    b.header().dimension(270, 40).background(255, 255, 255);
    for (size_t i = 0; i < std::size(shown); ++i) {
        qpt::PageBuilder::Painter p;
        p.x = int(i) * 30, p.y = 10, p.w = 20, p.h = 20;
        p.className = TP_PICTURE_CLASS_NAME;
        b.painter(p).listsHeader(5).count(0).count(0).count(0).shortString(shown[i].file);
    }
    b.endMarker();
    ASSERT_TRUE(qpt::writeFile(dir + "pics.teq", std::string(b.bytes().begin(), b.bytes().end())));
    ASSERT_TRUE(qpt::writeFile(dir + "Start.html", qpt::startPage("pics.teq")));

    ASSERT_EQ(host.init(), 1);
    host.start();
    // Every box drawn: the last one's pixel leaves the page's white.
    const int lastX = int(std::size(shown) - 1) * 30 + 10;
    for (int tries = 0; tries < 250 && (host.pixel(lastX, 20) == 0xFFFFFF || host.pixel(lastX, 20) == 0); ++tries) {
        host.update();
        host.paint();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t i = 0; i < std::size(shown); ++i) {
        const uint32_t seen = host.pixel(int(i) * 30 + 10, 20);
        // JPEG colours come back within a step or two of what was written.
        uint32_t diff = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            diff = std::max(diff, uint32_t(std::abs(int(seen >> shift & 0xff) - int(shown[i].pixel >> shift & 0xff))));
        EXPECT_LE(diff, 3u) << shown[i].file << std::hex << " shows " << seen;
    }
    host.writePng(qpt::pictureDir() + "/picture_page.png");
    host.shutdown();
}

} // namespace

// The engine's own decoders on a page: a progressive JPEG as libjpeg-turbo decodes it, and a
// PNG with an alpha plane blended over the page, read by the own PNG decoder that the OEM file
// switches on. The PNG's IDAT chunk carries a wrong CRC, which libpng refuses and the own
// decoder does not check: the picture on the page can only come from the own decoder.
TEST(PicturePages, OwnJpegAndPngDecodersDrawOnAPage) {
    TP_registerPicture();
    qpt::HostOptions o;
    o.url = qpt::testDir() + "/engine/Start.html";
    o.width = 100;
    o.height = 40;
    qpt::Host host(o);
    const std::string dir = host.folder();
    ASSERT_TRUE(qpt::writeFile(dir + "uQuill.oem", "image.png.enabled=1\n"));
    ASSERT_EQ(qpt::python("import struct, zlib\n"
                          "from PIL import Image\n"
                          "im = Image.new('RGB', (40, 24))\n"
                          "im.putdata([(x * 6, y * 10, 255 - x * 6) for y in range(24) for x in range(40)])\n"
                          "im.save('engine/photo.jpg', quality=85, subsampling=2, progressive=True)\n"
                          "im = Image.new('RGBA', (24, 24))\n"
                          "im.putdata([(255, 0, 0, 255) if x < 12 else (0, 0, 255, 128) if y < 12 else (0, 0, 0, 0)\n"
                          "            for y in range(24) for x in range(24)])\n"
                          "im.save('engine/alpha.png')\n"
                          "data = bytearray(open('engine/alpha.png', 'rb').read())\n"
                          "at = data.find(b'IDAT')\n"
                          "at += 4 + struct.unpack('>I', data[at - 4:at])[0]\n"
                          "data[at] ^= 0xff\n"
                          "open('engine/alpha.png', 'wb').write(data)\n"
                          "print('ok')\n"),
              "ok\n");
    ASSERT_EQ(std::system(("djpeg -dct int -nosmooth -outfile '" + dir + "photo.ppm' '" + dir + "photo.jpg'").c_str()), 0);
    qpt::PageBuilder b;
    b.header().dimension(100, 40).background(255, 255, 255);
    for (const auto &[file, x] : {std::pair{"photo.jpg", 0}, std::pair{"alpha.png", 60}}) {
        qpt::PageBuilder::Painter p;
        p.x = x, p.y = 8, p.w = file[0] == 'p' ? 40 : 24, p.h = 24;
        p.className = TP_PICTURE_CLASS_NAME;
        b.painter(p).listsHeader(5).count(0).count(0).count(0).shortString(file);
    }
    b.endMarker();
    ASSERT_TRUE(qpt::writeFile(dir + "pics.teq", std::string(b.bytes().begin(), b.bytes().end())));
    ASSERT_TRUE(qpt::writeFile(dir + "Start.html", qpt::startPage("pics.teq")));

    ASSERT_EQ(host.init(), 1);
    host.start();
    EXPECT_EQ(host.waitForPixel(62, 10, 0xFF0000), 0xFF0000u); // opaque
    EXPECT_EQ(host.pixel(80, 28), 0xFFFFFFu);                     // transparent: the page
    const uint32_t half = host.pixel(80, 10);                     // half-transparent blue over white
    EXPECT_NEAR(int(half >> 16), 127, 1);
    EXPECT_NEAR(int(half >> 8 & 0xff), 127, 1);
    EXPECT_EQ(half & 0xff, 0xFFu);
    // The JPEG: djpeg's pixels (written as PPM) within one level.
    const std::string ppm = qpt::readFile(dir + "photo.ppm");
    ASSERT_GE(ppm.size(), size_t(40 * 24 * 3));
    const auto *ref = reinterpret_cast<const uint8_t *>(ppm.data() + ppm.size() - 40 * 24 * 3);
    int apart = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t seen = host.pixel(x, 8 + y);
            const uint8_t *r = ref + (y * 40 + x) * 3;
            for (int c = 0; c < 3; ++c) apart += std::abs(int(seen >> (16 - 8 * c) & 0xff) - int(r[c])) > 1;
        }
    EXPECT_EQ(apart, 0);
    host.writePng(qpt::pictureDir() + "/own_decoders_page.png");
    host.shutdown();
}
