// 500 sequential authenticated GETs over HTTPS to a loopback server: through
// TQLibCurl (a fresh object per request over the shared connection cache)
// beside raw libcurl with one reused handle, in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "platform/tqLibCurl.h"
#include "platform/tqPlatformInfo.h"
#include "tests/support/testServer.h"

namespace {

// Each timed iteration sends this many GETs one after another, so the time of one iteration
// divided by 500 gives the cost of one request; the "requests" counter records the same fixed
// number.
constexpr int kRequests = 500;

tqtest::TestServer& Server() {
    // The server is built on the first call only and never deleted, so both benchmarks share one
    // listening server and its self-signed certificate, and it stays up until the process exits.
    static tqtest::TestServer* server = [] {
        auto* s = new tqtest::TestServer(tqtest::TestServer::Tls::SelfSigned, 60);
        // The pattern matches any server id under /v2.1/servers/, and each match gets the same
        // small JSON body with status 200.
        s->Route("GET", "/v2.1/servers/.*", [](const tqtest::RecordedRequest&) {
            return tqtest::Answer::Json(200, R"({"server":{"id":"x","name":"vm","status":"ACTIVE"}})");
        });
        return s;
    }();
    return *server;
}

void BM_TQLibCurlFreshPerRequest(benchmark::State& state) {
    // Options come from configuration on every request, as in the library.
    TQPlatformInfo::SetOverride("VirtualServer", "sOpenStackCACertPath", tqtest::TestServer::CertificateFile());
    const std::string url = Server().BaseUrl() + "/v2.1/servers/abc";
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            // Constructing, initialising and setting headers inside the loop puts the setup of one
            // TQLibCurl object into the time of every request.
            TQLibCurl curl;
            curl.TQLibCurlInit("Content-Type: application/json", true, true);
            curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, "X-Auth-Token: gAAAAABbenchmarktoken");
            curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, "Accept: application/json");
            if (!curl.TQLibCurlSendHttpReq(HTTP_REQ_GET, url, nullptr, 0, false)) state.SkipWithError("GET failed");
        }
    }
    state.counters["requests"] = kRequests;
}
BENCHMARK(BM_TQLibCurlFreshPerRequest)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// libcurl treats the body as taken only when the callback returns size * n; a smaller return makes
// curl_easy_perform fail with a write error, which would mark the benchmark as failed.
size_t Discard(char*, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->clear();
    return size * n;
}

void BM_RawCurlReusedHandle(benchmark::State& state) {
    const std::string url = Server().BaseUrl() + "/v2.1/servers/abc";
    const std::string ca = tqtest::TestServer::CertificateFile();
    // One handle serves every request, so libcurl can keep its connection and TLS session between
    // performs; all options are set once, before the timed loop.
    CURL* c = curl_easy_init();
    std::string sink;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "X-Auth-Token: gAAAAABbenchmarktoken");
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // The test server's certificate is given as the CA so that the self-signed certificate passes
    // verification.
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i)
            if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("GET failed");
    }
    // The header list is freed only after the last perform, because the handle refers to it until
    // then.
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    state.counters["requests"] = kRequests;
}
BENCHMARK(BM_RawCurlReusedHandle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
