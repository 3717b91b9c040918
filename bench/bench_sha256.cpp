// SHA-256 throughput: the engine's own code against OpenSSL's libcrypto (when
// built with it) and against memcpy of the same bytes as a floor.
#include "foundation/digests.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#ifdef QP_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

// Hashes or copies the same generated bytes at three sizes, 64 bytes, 1 KB and 1 MB, and reports
// bytes per second for each routine. The buffers are filled before the timed loops, so only the
// digest or the copy is measured.
static std::vector<uint8_t> input(size_t n) {
    std::vector<uint8_t> v(n);
    // The cast keeps the low byte, giving 7, 138, 13 and so on (2 * 131 + 7 = 269, less 256). As
    // 131 is odd, the pattern repeats after 256 bytes.
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

static void BM_Sha256Own(benchmark::State &state) {
    auto data = input(static_cast<size_t>(state.range(0)));
    uint8_t digest[32];
    for (auto _ : state) {
        SHA256_digest(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Own)->Arg(64)->Arg(1024)->Arg(1 << 20);

#ifdef QP_BENCH_OPENSSL
static void BM_Sha256OpenSsl(benchmark::State &state) {
    auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char digest[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256OpenSsl)->Arg(64)->Arg(1024)->Arg(1 << 20);
#endif

static void BM_MemcpyBaseline(benchmark::State &state) {
    auto data = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyBaseline)->Arg(64)->Arg(1024)->Arg(1 << 20);

BENCHMARK_MAIN();
