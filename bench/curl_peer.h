// The side-by-side peer of the value clients' poll benchmarks: libcurl in this process, posting
// the same request bytes on one kept connection, so that neither curl's process start nor its
// command line is counted. Its CPU is this thread's own, read as the client's is.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace qpb {

// CPU milliseconds of the calling thread.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class CurlPoster {
  public:
    CurlPoster(const std::string &url, const char *contentType) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        h_ = curl_easy_init();
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        header_ = curl_slist_append(nullptr, (std::string("Content-Type: ") + contentType).c_str());
        header_ = curl_slist_append(header_, "Expect:"); // as the command line sends a small body
        curl_easy_setopt(h_, CURLOPT_HTTPHEADER, header_);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &CurlPoster::keep);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &reply_);
        curl_easy_setopt(h_, CURLOPT_TCP_NODELAY, 1L);
        reply_.reserve(1 << 20);
    }
    ~CurlPoster() {
        curl_slist_free_all(header_);
        curl_easy_cleanup(h_);
    }
    CurlPoster(const CurlPoster &) = delete;
    CurlPoster &operator=(const CurlPoster &) = delete;

    // One POST of body; true for a 200 reply (its body in reply()).
    bool post(const std::string &body) {
        reply_.clear();
        curl_easy_setopt(h_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE, long(body.size()));
        long status = 0;
        if (curl_easy_perform(h_) != CURLE_OK) return false;
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
        return status == 200;
    }
    const std::string &reply() const { return reply_; }

  private:
    static size_t keep(char *data, size_t size, size_t n, void *out) {
        static_cast<std::string *>(out)->append(data, size * n);
        return size * n;
    }
    CURL *h_ = nullptr;
    curl_slist *header_ = nullptr;
    std::string reply_;
};

// A GET of a peer's control address (not measured).
class CurlGetter {
  public:
    explicit CurlGetter(const std::string &url) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        h_ = curl_easy_init();
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &CurlGetter::keep);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &reply_);
    }
    ~CurlGetter() { curl_easy_cleanup(h_); }
    CurlGetter(const CurlGetter &) = delete;
    CurlGetter &operator=(const CurlGetter &) = delete;
    bool fetch() {
        reply_.clear();
        long status = 0;
        if (curl_easy_perform(h_) != CURLE_OK) return false;
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
        return status == 200;
    }
    const std::string &reply() const { return reply_; }

  private:
    static size_t keep(char *data, size_t size, size_t n, void *out) {
        static_cast<std::string *>(out)->append(data, size * n);
        return size * n;
    }
    CURL *h_ = nullptr;
    std::string reply_;
};

} // namespace qpb
