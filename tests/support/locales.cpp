#include "locales.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qpt {

bool useGermanLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
    // glibc looks in LOCPATH first; localedef writes a locale there from the "locales" sources.
    // One compiled copy per user serves every test program: made aside, then renamed into place.
    static std::string dir = "/tmp/qp-locales-" + std::to_string(getuid());
    if (access((dir + "/de_DE.UTF-8/LC_TIME").c_str(), R_OK) != 0) {
        char tmpl[] = "/tmp/qp-locale-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        std::string cmd = std::string("localedef -i de_DE -f UTF-8 ") + tmpl + "/de_DE.UTF-8 >/dev/null 2>&1";
        int rc = std::system(cmd.c_str());
        if (rc != 0 && access((std::string(tmpl) + "/de_DE.UTF-8/LC_TIME").c_str(), R_OK) != 0) return false;
        if (std::rename(tmpl, dir.c_str()) != 0) std::system(("rm -rf " + std::string(tmpl)).c_str());
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

void useCLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

} // namespace qpt
