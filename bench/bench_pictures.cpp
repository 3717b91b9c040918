// Pictures: decoding a 1920 x 1080 BMP and GIF beside giflib alone and PIL (times per
// decode; the ratio is ours over theirs), drawing a frame of 20 alpha icons over an
// 800 x 480 alpha background, and looking pictures up by name in a cache of 300.
#include "graphics/bmp.h"
#include "graphics/gif.h"
#include "graphics/images.h"
#include "graphics/view.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

// A folder of the benchmark's own with its pictures, made once.
const std::string &folder() {
    static std::string dir = [] {
        char pattern[] = "/tmp/qpbench.XXXXXX";
        const char *made = mkdtemp(pattern);
        std::string d = made ? made : "/tmp";
        if (chdir(d.c_str()) != 0) std::perror("chdir");
        return d + "/";
    }();
    return dir;
}

uint32_t colourAt(int x, int y) { return uint32_t((x * 7) ^ (y * 3)) & 0xffffff; }

// A 24-bit BMP of 1920 x 1080.
const std::string &bmpFile() {
    static std::string path = [] {
        const std::string p = folder() + "big.bmp";
        const int stride = kW * 3;
        std::vector<uint8_t> f(54 + size_t(stride) * kH, 0);
        auto le = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        f[0] = 'B', f[1] = 'M';
        le(2, uint32_t(f.size()), 4), le(10, 54, 4), le(14, 40, 4), le(18, kW, 4), le(22, kH, 4), le(26, 1, 2);
        le(28, 24, 2);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) le(54 + size_t(kH - 1 - y) * stride + size_t(x) * 3, colourAt(x, y), 3);
        if (FILE *out = std::fopen(p.c_str(), "wb")) {
            std::fwrite(f.data(), 1, f.size(), out);
            std::fclose(out);
        }
        return p;
    }();
    return path;
}

// A GIF of 1920 x 1080 in 64 colours written with giflib's encoder.
const std::string &gifFile() {
    static std::string path = [] {
        const std::string p = folder() + "big.gif";
        int error = 0;
        GifFileType *gif = EGifOpenFileName(p.c_str(), false, &error);
        if (!gif) return p;
        GifColorType colours[64];
        for (int i = 0; i < 64; ++i) colours[i] = {uint8_t(i * 4), uint8_t(255 - i * 4), uint8_t(i * 13)};
        ColorMapObject *map = GifMakeMapObject(64, colours);
        EGifPutScreenDesc(gif, kW, kH, 6, 0, map);
        EGifPutImageDesc(gif, 0, 0, kW, kH, false, nullptr);
        std::vector<GifPixelType> line(kW);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) line[size_t(x)] = GifPixelType(((x / 16) + (y / 9)) % 64);
            EGifPutLine(gif, line.data(), kW);
        }
        GifFreeMapObject(map);
        EGifCloseFile(gif, &error);
        return p;
    }();
    return path;
}

void decode(benchmark::State &state, int32_t (*loader)(GW_PictureRef *), const std::string &file) {
    auto once = [&] {
        GW_PictureRef picture{};
        picture.name = file.c_str();
        picture.transparentColour = IMG_NO_COLOUR;
        const int32_t r = loader(&picture);
        benchmark::DoNotOptimize(picture.image);
        IMG_free(picture.image, 1);
        return r;
    };
    if (once() != 0) state.SkipWithError("the decoder failed"); // and the heaps are warm
    for (auto _ : state) once();
}

void BM_BmpOurs(benchmark::State &state) { decode(state, BMP_load, bmpFile()); }
void BM_GifOurs(benchmark::State &state) { decode(state, GIF_load, gifFile()); }

// giflib alone: the file slurped into giflib's own records, nothing laid out or drawn.
void BM_GifGiflibAlone(benchmark::State &state) {
    for (auto _ : state) {
        int error = 0;
        GifFileType *gif = DGifOpenFileName(gifFile().c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif);
        DGifCloseFile(gif, &error);
    }
}

// PIL: the same file decoded in a loop by Debian's Python; its own CPU time per decode (beside our CPU
// column: on a loaded machine the wall clock measures the neighbours).
void pil(benchmark::State &state, const std::string &file) {
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string cmd = std::string(python) +
                            " -c \"import time; from PIL import Image\n"
                            "n = 20; t = time.process_time()\n"
                            "for i in range(n): Image.open('" + file + "').load()\n"
                            "print((time.process_time() - t) / n)\" 2>/dev/null";
    for (auto _ : state) {
        double seconds = 0;
        FILE *p = popen(cmd.c_str(), "r");
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) {
            if (p) pclose(p);
            state.SkipWithError("python3 with PIL is not there");
            break;
        }
        pclose(p);
        state.SetIterationTime(seconds);
    }
}
void BM_BmpPil(benchmark::State &state) { pil(state, bmpFile()); }
void BM_GifPil(benchmark::State &state) { pil(state, gifFile()); }

// A square PNG of side n whose alpha rises from its edge to its centre.
std::string alphaPng(const std::string &name, int w, int h) {
    const std::string p = folder() + name;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *q = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            q[0] = uint8_t(x * 255 / w), q[1] = uint8_t(y * 255 / h), q[2] = 200;
            q[3] = uint8_t(std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y)) * 510 / std::min(w, h));
        }
    png_image_write_to_file(&img, p.c_str(), 0, px.data(), 0, nullptr);
    return p;
}

// One frame: an 800 x 480 alpha background and 20 alpha icons of 48 x 48 from the cache.
void BM_AlphaFrame(benchmark::State &state) {
    DR_setTeqSize(800, 480);
    GW_checkViewSize();
    const std::string background = alphaPng("background.png", 800, 480), icon = alphaPng("icon.png", 48, 48);
    for (auto _ : state) {
        IMG_drawFile(background.c_str(), 0, 0, 800, 480, 0, 0, 0, 0.0);
        for (int i = 0; i < 20; ++i) IMG_drawFile(icon.c_str(), 20 + (i % 10) * 76, 100 + (i / 10) * 200, 48, 48, 0, 0, 0, 0.0);
    }
    IMG_clearCache();
}

// Names looked up in a cache of 300 pictures.
void BM_CacheLookup300(benchmark::State &state) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("Pictures\\Symbols\\symbol_" + std::to_string(i) + ".bmp");
        GW_Image *image = IMG_new(names.back().c_str(), 0, 0, 32, 32);
        image->width = image->height = 32;
        IMG_cacheAdd(image);
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 299);
    for (auto _ : state) benchmark::DoNotOptimize(IMG_cacheFind(0, 0, names[size_t(pick(rng))].c_str()));
    IMG_clearCache();
}

} // namespace

BENCHMARK(BM_BmpOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpPil)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifGiflibAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifPil)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheLookup300);

BENCHMARK_MAIN();
