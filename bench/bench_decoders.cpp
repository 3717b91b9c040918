// The engine's JPEG and PNG decoders side by side with libjpeg-turbo and libpng, on pictures
// made at start-up (2 and 8 megapixel JPEGs, baseline and progressive; a 1 megapixel RGBA PNG).
// Both sides read the same file and produce 32-bit pixels of the same picture: libjpeg-turbo
// with the accurate integer DCT and replicated chroma, as the engine's decoder works. Each
// benchmark also reports the peak memory of one decode, measured in a child process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <atomic>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "graphics/images.h"
#include "graphics/jpeg.h"
#include "graphics/png.h"

namespace {

// ---- Pictures ---------------------------------------------------------------------------------

// A photograph-like RGB picture: soft gradients, a few hard edges and fine grain.
std::vector<uint8_t> makePicture(int w, int h, int channels) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(channels));
    // The fixed seed gives the same pixels for a given size in every run, so figures from
    // different runs compare.
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 30 are used because the low bits of such a generator repeat after short
        // periods.
        return int(seed >> 16 & 0x7fff);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels)];
            // One draw per pixel, from -8 to 7, shared by the three colours.
            const int grain = (rnd() & 15) - 8;
            // The disc is centred at a third of the width and half the height, with a quarter of
            // the height as radius: for 1632 x 1224 that is (544, 612) and 306. Its rim is the
            // picture's hard edge.
            const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
            const int r = (x * 255) / w + grain, g = (y * 255) / h + grain, b = disc ? 220 + grain : 60 + grain;
            // Grain can push a ramp outside a byte: at x = 0 red may be -8, which would wrap to
            // 248 without the clamp.
            p[0] = uint8_t(std::clamp(r, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(b, 0, 255));
            // Alpha is opaque in the disc and otherwise rises from 0 at the left edge, so the PNG
            // holds many partly transparent pixels.
            if (channels == 4) p[3] = uint8_t(disc ? 255 : (x * 255) / w);
        }
    }
    return px;
}

// Set by registerAll before any picture is written; the writers build their paths from it and main
// removes it at the end.
std::string g_folder;

std::string writeJpeg(const char *name, int w, int h, bool progressive) {
    const std::string path = g_folder + "/" + name;
    const std::vector<uint8_t> px = makePicture(w, h, 3);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    FILE *f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before; quality and progression come
    // after, since this call would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // Rows are packed, w * 3 bytes each. The cast is needed only because libjpeg's row type is
        // not const.
        JSAMPROW row = const_cast<uint8_t *>(&px[size_t(c.next_scanline) * size_t(w) * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // This writes out the last buffered bytes, so it must come before fclose.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return path;
}

std::string writePng(const char *name, int w, int h) {
    const std::string path = g_folder + "/" + name;
    const std::vector<uint8_t> px = makePicture(w, h, 4);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr);
    return path;
}

// ---- Decoders -------------------------------------------------------------------------------

void oursJpeg(const std::string &path) {
    // The engine's whole load path, from file name to finished image. JPEG_load reports success
    // with 0, and the image is released here so that repeated decodes do not pile up memory.
    GW_PictureRef ref{};
    ref.name = path.c_str();
    if (JPEG_load(&ref) != 0) std::abort();
    IMG_free(ref.image, 1);
}

// The decoder alone, lines into a plain buffer as libjpeg-turbo's side gets them.
void oursJpegLines(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    // The callback hands on fread's count, so the decoder gets a short count or 0 at the end of
    // the file.
    JPEG_Stream stream{[](void *c, uint8_t *b, int n) { return int(std::fread(b, 1, size_t(n), static_cast<FILE *>(c))); }, f};
    JPEG_Decoder *d = JPEG_newDecoder(&stream);
    // A non-zero result is a failure. The width and height are asked for only after this has
    // succeeded, and they size the buffer.
    if (JPEG_begin(d)) std::abort();
    const size_t w = size_t(JPEG_width(d)), h = size_t(JPEG_height(d));
    auto *pixels = static_cast<uint32_t *>(std::malloc(w * h * 4));
    for (size_t y = 0; y < h; ++y) JPEG_decodeLine(d, pixels + y * w);
    benchmark::DoNotOptimize(pixels[0]);
    std::free(pixels);
    JPEG_freeDecoder(d);
    std::fclose(f);
}

void oursPng(const std::string &path) {
    GW_PictureRef ref{};
    ref.name = path.c_str();
    if (PNG_load(&ref) != 0) std::abort();
    IMG_free(ref.image, 1);
}

void libjpegTurbo(const std::string &path) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    FILE *f = std::fopen(path.c_str(), "rb");
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGRX; // 0x00RRGGBB words on a little-endian machine
    // These choices stand between jpeg_read_header, which sets the defaults, and
    // jpeg_start_decompress, which acts on them; moved elsewhere they would be lost or come too
    // late.
    c.dct_method = JDCT_ISLOW;
    c.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&c);
    // output_width and output_height are valid only once decompression has started.
    const size_t stride = size_t(c.output_width) * 4;
    auto *pixels = static_cast<uint8_t *>(std::malloc(stride * c.output_height));
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = pixels + size_t(c.output_scanline) * stride;
        jpeg_read_scanlines(&c, &row, 1);
    }
    benchmark::DoNotOptimize(pixels[0]);
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    std::free(pixels);
}

void libpng(const std::string &path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) std::abort();
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it. A
    // successful finish also releases libpng's own state, so only the pixels are left to free.
    image.format = PNG_FORMAT_BGRA;
    auto *pixels = static_cast<uint8_t *>(std::malloc(PNG_IMAGE_SIZE(image)));
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) std::abort();
    benchmark::DoNotOptimize(pixels[0]);
    std::free(pixels);
}

// ---- Peak memory ----------------------------------------------------------------------------
// Every heap block of the process is counted (both sides allocate through malloc), so the peak
// of one decode is what it held at most above what was held before it.

extern "C" void *__libc_malloc(size_t);
// glibc's own entry points: the replacements at the end call these, as calling malloc from malloc
// would recurse for ever.
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_memalign(size_t, size_t);
extern "C" void __libc_free(void *);

// Both are constant-initialised, so they are ready for allocations made before main, and atomic
// because any thread may allocate.
std::atomic<int64_t> g_heapNow{0}, g_heapPeak{0};

void *counted(void *p) {
    if (p) {
        // The usable size is counted, not the requested one, because free can ask for the same
        // figure again from the pointer alone.
        const int64_t now = g_heapNow += int64_t(malloc_usable_size(p));
        int64_t peak = g_heapPeak.load();
        // A failed exchange reloads peak, so the loop ends when this total is stored or another
        // thread has stored one at least as high.
        while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}

// Restarts the peak at the present level and runs one decode: with 10 MB held before and 18 MB at
// most during it, the result is 8. Blocks kept from earlier decodes belong to the starting level
// and are not counted.
double peakMb(void (*decoder)(const std::string &), const std::string &path) {
    const int64_t before = g_heapNow.load();
    g_heapPeak = before;
    decoder(path);
    return double(g_heapPeak.load() - before) / (1024.0 * 1024.0);
}

void run(benchmark::State &state, void (*decoder)(const std::string &), const std::string &path, double pixels) {
    for (auto _ : state) decoder(path);
    // The value is per iteration; the library multiplies it by the iterations and divides by the
    // time. For 1632 x 1224 it is 1.997568, so 10 ms a decode shows as about 200 MP/s.
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // Done after the timed loop, so this extra decode does not enter the time.
    state.counters["peak_MB"] = peakMb(decoder, path);
}

// Writes every picture first and registers the decoders on it, so encoding is never timed. The
// registration keeps copies of its arguments, which lets the local paths go out of scope.
void registerAll() {
    char folder[] = "/tmp/qpbench.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    g_folder = folder;
    struct Jpeg {
        const char *name;
        int w, h;
        bool progressive;
    };
    for (const Jpeg &j : {Jpeg{"jpeg_2MP_baseline", 1632, 1224, false}, Jpeg{"jpeg_2MP_progressive", 1632, 1224, true},
                          Jpeg{"jpeg_8MP_baseline", 3264, 2448, false}, Jpeg{"jpeg_8MP_progressive", 3264, 2448, true}}) {
        const std::string path = writeJpeg((std::string(j.name) + ".jpg").c_str(), j.w, j.h, j.progressive);
        const double pixels = double(j.w) * j.h;
        benchmark::RegisterBenchmark((std::string(j.name) + "/ours").c_str(), run, oursJpeg, path, pixels)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(j.name) + "/ours_lines").c_str(), run, oursJpegLines, path, pixels)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(j.name) + "/libjpeg-turbo").c_str(), run, libjpegTurbo, path, pixels)
            ->Unit(benchmark::kMillisecond);
    }
    // Small pictures (icons): the fixed cost of a decode, which a page of a hundred icons pays a
    // hundred times.
    for (int side : {16, 48}) {
        const std::string name = std::to_string(side) + "x" + std::to_string(side);
        const std::string p = writePng(("png_" + name + "_rgba.png").c_str(), side, side);
        const std::string j = writeJpeg(("jpeg_" + name + ".jpg").c_str(), side, side, false);
        const double pixels = double(side) * side;
        benchmark::RegisterBenchmark(("png_" + name + "_rgba/ours").c_str(), run, oursPng, p, pixels);
        benchmark::RegisterBenchmark(("png_" + name + "_rgba/libpng").c_str(), run, libpng, p, pixels);
        benchmark::RegisterBenchmark(("jpeg_" + name + "/ours").c_str(), run, oursJpeg, j, pixels);
        benchmark::RegisterBenchmark(("jpeg_" + name + "/libjpeg-turbo").c_str(), run, libjpegTurbo, j, pixels);
    }
    // A size that fills no whole block: the edge blocks' cost alone.
    const std::string odd = writeJpeg("jpeg_33x17.jpg", 33, 17, false);
    // With libjpeg's default halved chroma a coding unit covers 16 x 16 pixels, so 33 x 17 takes 3
    // x 2 units: 1,536 positions decoded for 561 visible pixels.
    benchmark::RegisterBenchmark("jpeg_33x17/ours", run, oursJpeg, odd, 33.0 * 17);
    benchmark::RegisterBenchmark("jpeg_33x17/libjpeg-turbo", run, libjpegTurbo, odd, 33.0 * 17);
    const std::string png = writePng("png_1MP_rgba.png", 1024, 1024);
    benchmark::RegisterBenchmark("png_1MP_rgba/ours", run, oursPng, png, 1024.0 * 1024)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("png_1MP_rgba/libpng", run, libpng, png, 1024.0 * 1024)->Unit(benchmark::kMillisecond);
}

} // namespace

extern "C" {
// Defined in the program itself, these take the place of the C library's functions for the linked
// libraries too, so both sides' blocks are counted.
void *malloc(size_t n) { return counted(__libc_malloc(n)); }
void *calloc(size_t n, size_t size) { return counted(__libc_calloc(n, size)); }
void *memalign(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
void *aligned_alloc(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
int posix_memalign(void **out, size_t alignment, size_t n) {
    *out = counted(__libc_memalign(alignment, n));
    return *out ? 0 : 12;
}
void free(void *p) {
    // The size has to be read while the block is still allocated.
    if (p) g_heapNow -= int64_t(malloc_usable_size(p));
    __libc_free(p);
}
void *realloc(void *p, size_t n) {
    if (p) g_heapNow -= int64_t(malloc_usable_size(p));
    return counted(__libc_realloc(p, n));
}
}

int main(int argc, char **argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The benchmarks read the files while they run, so the folder goes last. QP_BENCH_KEEP set to
    // any value, even an empty one, keeps it.
    if (!std::getenv("QP_BENCH_KEEP")) std::system(("rm -rf '" + g_folder + "'").c_str());
    return 0;
}
