// Reading a 10 MB text file through the stream layer against plain C: RES_getc against a byte
// loop over fread, RES_readln against getline; the local file and its RAM-disk copy.
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Reads one generated text through RES_getc and RES_readln, from disk and from the RAM disk, and
// reads the disk file with fread and getline for comparison. Each benchmark calls makeFiles first,
// so any of them can run alone. Opening and closing the file are part of each timed pass, and the
// summed bytes or lengths keep the reads from being optimised away.
constexpr size_t kFileSize = 10 * 1024 * 1024;
const char *kLocal = "bench_streams_10mb.txt";
const char *kRam = "RA://bench_streams_10mb.txt";

// Lines of 20 to 100 characters of 8-bit text, written once.
void makeFiles() {
    // The library may call a benchmark function several times while choosing its iteration count;
    // the flag keeps the files from being written again.
    static bool made = false;
    if (made) return;
    made = true;
    std::string text;
    // The last line can pass the target by at most 101 bytes (100 characters plus the line end),
    // so the text never outgrows this reservation.
    text.reserve(kFileSize + 128);
    unsigned seed = 12345;
    while (text.size() < kFileSize) {
        seed = seed * 1103515245u + 12345u;
        // The remainder is 0 to 80, giving lengths from 20 to 100.
        size_t len = 20 + (seed >> 16) % 81;
        for (size_t i = 0; i < len; i++)
            text.push_back(char('a' + (i * 7 + seed) % 26));
        text += "\r\n";
    }
    FILE *f = std::fopen(kLocal, "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The limit is raised before the file is written, as the text needs over 10 MB of RAM disk.
    QP_Settings.mem_ramdisk_kb = 16 * 1024;
    int h = RA_open(kRam, "w");
    RA_write(text.data(), 1, int(text.size()), h);
    RA_close(h);
}

void BM_ResGetc(benchmark::State &state, const char *name) {
    makeFiles();
    for (auto _ : state) {
        RES_Handle h = RES_open(name, "r");
        long sum = 0;
        // Wide enough to tell a negative end value from the bytes, which are summed as they come.
        int32_t c;
        while ((c = RES_getc(h)) >= 0)
            sum += c;
        RES_close(h);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK_CAPTURE(BM_ResGetc, local, kLocal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResGetc, ramdisk, kRam)->Unit(benchmark::kMillisecond);

void BM_FreadBytes(benchmark::State &state) {
    makeFiles();
    for (auto _ : state) {
        FILE *f = std::fopen(kLocal, "rb");
        unsigned char buf[4096];
        long sum = 0;
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            for (size_t i = 0; i < n; i++)
                sum += buf[i];
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_FreadBytes)->Unit(benchmark::kMillisecond);

void BM_ResReadln(benchmark::State &state, const char *name) {
    makeFiles();
    for (auto _ : state) {
        RES_Handle h = RES_open(name, "rt");
        char line[512];
        int end = 0;
        long total = 0;
        // The end flag, not the returned length, stops the loop, so empty lines would not end it.
        while (!end)
            total += RES_readln(line, sizeof line, h, &end);
        RES_close(h);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK_CAPTURE(BM_ResReadln, local, kLocal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResReadln, ramdisk, kRam)->Unit(benchmark::kMillisecond);

void BM_Getline(benchmark::State &state) {
    makeFiles();
    for (auto _ : state) {
        FILE *f = std::fopen(kLocal, "rb");
        char *line = nullptr;
        size_t cap = 0;
        ssize_t n;
        long total = 0;
        while ((n = getline(&line, &cap, f)) >= 0)
            total += n;
        // getline allocates the buffer and reuses or grows it from line to line, so one free after
        // the loop is enough.
        std::free(line);
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of BENCHMARK_MAIN so that the disk file can be removed after the last
// benchmark.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(kLocal);
    return 0;
}
