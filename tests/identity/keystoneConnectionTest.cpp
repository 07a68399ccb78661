// Identity URL check and completion, the per-tenant token cache, and which
// token an identity request carries.
#include <gtest/gtest.h>

#include "identity/keystoneCache.h"
#include "identity/keystoneConnection.h"
#include "tests/support/testHooks.h"
#include "tests/support/testServer.h"

namespace {

using OpenStackSDKWrapper::SAccessInfoLib;
using tqtest::Answer;

struct UrlCase {
    const char* url;
    APIVersion version;
    bool secure;
    const char* expected;  // nullptr: refused
};

// Every row checks Connect's result and, for an accepted URL, the text GetUrl returns and the
// version kept. Rows marked nullptr must leave the connection exactly as the first Connect set it.
TEST(KeystoneConnectionTest, UrlIsCheckedAndCompletedForVersionAndScheme) {
    const UrlCase cases[] = {
        // A scheme must match the secure flag, a path must name the version.
        {"http://keystone.example:5000/v3", API_V3, true, nullptr},
        {"http://keystone.example:5000/v3", API_V2, false, nullptr},
        {"http://keystone.example:5000/v3", API_V3, false, "http://keystone.example:5000/v3"},
        {"https://keystone.example/v3", API_V3, false, nullptr},
        // A scheme without a port keeps the scheme's own port (the wrapper
        // tries 5000 when that reaches nothing); an empty port is 5000.
        {"HTTPS://keystone.example/v3", API_V3, true, "https://keystone.example/v3"},
        {"http://keystone.example:/v3", API_V3, false, "http://keystone.example:5000/v3"},
        // Containment; the path stays whole, the version in its own case.
        {"https://keystone.example/identity/v3", API_V3, true, "https://keystone.example/identity/v3"},
        {"http://keystone.example:35357/V3", API_V3, false, "http://keystone.example:35357/v3"},
        {"http://keystone.example/IDENTITY/V2.0", API_V2, false, "http://keystone.example/IDENTITY/v2.0"},
        {"keystone.example/identity/v2.0/extra", API_V2, false, "http://keystone.example:5000/identity/v2.0/extra"},
        {"keystone.example/identity/v2.0/extra", API_V3, false, nullptr},
        {"keystone.example/identity", API_V3, false, nullptr},
        {"keystone.example/v3/?a=b", API_V3, true, "https://keystone.example:5000/v3/?a=b"},
        // Trailing slashes and surrounding blanks are dropped; "/" names no version.
        {"http://keystone.example:5000/v3/", API_V3, false, "http://keystone.example:5000/v3"},
        {" http://keystone.example/identity/v3// ", API_V3, false, "http://keystone.example/identity/v3"},
        {"http://keystone.example:5000/", API_V3, false, "http://keystone.example:5000/v3"},
        {"\tkeystone.example:5000///\n", API_V2, false, "http://keystone.example:5000/v2.0"},
        // Missing parts are filled in.
        {"keystone.example", API_V2, false, "http://keystone.example:5000/v2.0"},
        {"keystone.example", API_V3, true, "https://keystone.example:5000/v3"},
        {"https://keystone.example:8443", API_V3, true, "https://keystone.example:8443/v3"},
        {"https://keystone.example", API_V3, true, "https://keystone.example/v3"},
        {"keystone.example:", API_V3, false, "http://keystone.example:5000/v3"},
        {"keystone.example:8443", API_V2, true, "https://keystone.example:8443/v2.0"},
        {"10.0.0.5:5000/v2.0", API_V2, true, "https://10.0.0.5:5000/v2.0"},
    };
    // Each row gets its own error state, cache and connection, so nothing one row stores can reach
    // the next.
    for (const UrlCase& c : cases) {
        TQOpenStackErrorState state;
        TQKeystoneCache cache;
        TQKeystoneConnection conn(&state, &cache);
        ASSERT_TRUE(conn.Connect("http://before:1/v2.0", API_V2, false));
        bool ok = conn.Connect(c.url, c.version, c.secure);
        // The trace names the URL, the secure flag and the version as an integer, because several
        // rows share a URL and differ only in these.
        SCOPED_TRACE(std::string(c.url) + (c.secure ? " secure" : " plain") + " v" +
                     std::to_string(static_cast<int>(c.version)));
        if (c.expected) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(conn.GetUrl(), c.expected);
            EXPECT_EQ(conn.GetKeystoneAPIVersion(), c.version);
        } else {
            // A refused URL changes nothing, and nothing is logged or stored.
            EXPECT_FALSE(ok);
            EXPECT_EQ(conn.GetUrl(), "http://before:1/v2.0");
            EXPECT_EQ(conn.GetKeystoneAPIVersion(), API_V2);
            // A code of 0 shows that the refusal wrote no error into the shared state.
            EXPECT_EQ(state.code, 0);
        }
    }
}

// WithIdentityPort gives a result only when a scheme is present and there is no colon before the
// path. An empty port after a colon, an explicit port, or a missing scheme each give the empty
// string. Surrounding blanks are trimmed first, as the second row shows.
TEST(KeystoneConnectionTest, OnlyAUrlWithSchemeAndNoPortHasAnIdentityPortForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://keystone.example/identity/v3", "https://keystone.example:5000/identity/v3"},
        {" http://keystone.example ", "http://keystone.example:5000"},
        {"http://keystone.example:/v3", ""},
        {"http://keystone.example:443/v3", ""},
        {"keystone.example/v3", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TQKeystoneConnection::WithIdentityPort(c.first), c.second) << c.first;
}

// CrackUrl keeps "://" with the scheme and leaves the path exactly as given, trailing slashes
// included. A colon followed by nothing yields an empty port, so trimming and completion are left
// to Connect.
TEST(KeystoneConnectionTest, CrackUrlSplitsAtTheFirstColonOrSlashAfterTheHost) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"https://h.example/identity/v3", "https://", "h.example", "", "/identity/v3"},
        {"http://h.example:5000", "http://", "h.example", "5000", ""},
        {"h.example:5000/v3//", "", "h.example", "5000", "/v3//"},
        {"h.example", "", "h.example", "", ""},
        {"h.example:", "", "h.example", "", ""},
    };
    for (const Case& c : cases) {
        std::string scheme, host, port, path;
        TQKeystoneConnection::CrackUrl(c.url, scheme, host, port, path);
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
    }
}

// One GET answer and one POST answer are scripted for /v3/probe. The test sends four requests: one
// for tenant "a", one for tenant "b", the endpoint form for "a", and a POST with an explicit
// token.
TEST(KeystoneConnectionTest, RequestCarriesTheCachedTokenOfItsTenantOnly) {
    tqtest::TestServer server;
    server.Script("GET", "/v3/probe", {Answer::Json(200, "{}")});
    server.Script("POST", "/v3/probe", {Answer::Json(200, "{}")});
    TQOpenStackErrorState state;
    TQKeystoneCache cache;
    TQKeystoneConnection conn(&state, &cache);
    ASSERT_TRUE(conn.Connect(server.BaseUrl() + "/v3", API_V3, false));
    SAccessInfoLib info;
    // The cached id starts with a blank, and the header sent for tenant "a" is the id with that
    // blank removed, as request 0 checks.
    info.token.id = " tenant-a-token";
    cache.CacheAccessInfoForTenant("a", info);

    std::string response;
    ASSERT_TRUE(conn.GET("a", "", "/probe", response, false));
    // Tenant "b" has nothing cached, so the request still succeeds but goes out with no
    // X-Auth-Token header.
    ASSERT_TRUE(conn.GET("b", "", "/probe", response, false));
    // The endpoint form ignores its endpoint: identity requests go to the identity URL.
    ASSERT_TRUE(conn.GET("http://elsewhere.invalid", "a", "", "/probe", response, false));
    // The leading blank of an explicitly given token is stripped as well, so the header reads
    // "given".
    ASSERT_TRUE(conn.SendPostRequestWithToken(" given", "/probe", "{}", response, false));
    auto requests = server.Requests();
    // Exactly four requests arrive, so none of the calls retried or fetched a token on its own.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Header("X-Auth-Token"), "tenant-a-token");
    EXPECT_FALSE(requests[1].HasHeader("X-Auth-Token"));
    EXPECT_EQ(requests[2].path, "/v3/probe");
    EXPECT_EQ(requests[2].Header("X-Auth-Token"), "tenant-a-token");
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_EQ(requests[3].Header("X-Auth-Token"), "given");
}

// The cache holds one access record per tenant key. The empty key stands for the default-scope
// token.
TEST(KeystoneCacheTest, StoresCopiesPerTenantAndKnowsTheDefaultUser) {
    tqtest::LogCapture log;
    TQKeystoneCache cache;
    EXPECT_EQ(cache.GetUserId(), "");
    SAccessInfoLib first, second, out;
    // Both ids are longer than the log preview, so the test can show that the log shortens them.
    first.token.id = " first-token-0123456789";
    second.token.id = " second-token-0123456789";
    second.token.user.id = "u1";
    cache.CacheAccessInfoForTenant("t", first);
    // A second store under the same tenant replaces the first record.
    cache.CacheAccessInfoForTenant("t", second);
    ASSERT_TRUE(cache.GetAccessInfoForTenant("t", out));
    EXPECT_EQ(out.token.id, second.token.id);
    // Tenant "t" holds a record whose user is "u1", but GetUserId still returns empty text.
    EXPECT_EQ(cache.GetUserId(), "");  // only the empty key's token counts

    cache.CacheAccessInfoForTenant("", second);
    EXPECT_EQ(cache.GetUserId(), "u1");
    // Removing a tenant that was never stored fails nothing and still writes the decaching line to
    // the log.
    cache.DecacheAccessInfoForTenant("absent");
    cache.DecacheAccessInfoForTenant("t");
    out.token.id = "untouched";
    EXPECT_FALSE(cache.GetAccessInfoForTenant("t", out));
    // A failed lookup leaves the output record as it was.
    EXPECT_EQ(out.token.id, "untouched");
    EXPECT_TRUE(log.Contains("[KEYSTONE] : decaching access info for tenant [absent]"));
    // The log shows a token by its first characters only.
    EXPECT_TRUE(log.Contains("token id [second-t...]")) << log.Text();
    // The preview is the first eight characters after the leading blank, followed by "...". The
    // full id never appears in the log.
    EXPECT_FALSE(log.Contains("second-token-0123456789"));
}

}  // namespace
