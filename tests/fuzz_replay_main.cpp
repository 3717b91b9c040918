// Replays fuzz targets' seed corpora without libFuzzer, so that an ordinary build runs every
// seed through its target under the sanitizers and a broken harness fails CI.
// Usage: qp_fuzz_replay <target> <file or folder>...
#include "fuzz_targets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

static int replay(const FuzzTarget &target, const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target.testOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char **argv) {
    const FuzzTarget *target = nullptr;
    for (const FuzzTarget *t = kFuzzTargets; argc > 1 && t->name; ++t)
        if (std::strcmp(t->name, argv[1]) == 0) target = t;
    if (!target) {
        std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
        for (const FuzzTarget *t = kFuzzTargets; t->name; ++t) std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The harness sees the arguments it would see under libFuzzer: the program and its inputs.
    char **args = argv + 1;
    int count = argc - 1;
    args[0] = argv[0];
    if (target->initialize) target->initialize(&count, &args);

    int failures = 0, replayed = 0;
    for (int i = 1; i < count; ++i) {
        std::filesystem::path p(args[i]);
        if (!std::filesystem::exists(p)) {
            std::fprintf(stderr, "%s: no seed corpus at %s\n", target->name, p.c_str());
            ++failures;
        } else if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto &f : files) failures += replay(*target, f), ++replayed;
        } else {
            failures += replay(*target, p), ++replayed;
        }
    }
    std::printf("%s: replayed %d inputs\n", target->name, replayed);
    if (replayed == 0) std::fprintf(stderr, "%s: the seed corpus is empty\n", target->name);
    return failures || replayed == 0 ? 1 : 0;
}
