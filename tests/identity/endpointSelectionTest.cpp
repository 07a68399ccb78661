// Choosing a service's endpoint from the tenant's catalog, and the endpoint
// map file that rewrites part of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/identity/keystoneProbe.h"
#include "tests/support/testHooks.h"

namespace {

using OpenStackSDKWrapper::SAccessInfoLib;
using OpenStackSDKWrapper::SEndpointInfoLib;
using OpenStackSDKWrapper::SServiceCatalogInfoLib;
using OpenStackSDKWrapper::STenantInfoLib;
using tqtest::KeystoneProbe;

const char* const kTenantId = "tid0123";

// A version-3 catalog entry: one endpoint per (interface, region, url).
SServiceCatalogInfoLib V3(const std::string& type, std::vector<std::array<const char*, 3>> endpoints) {
    SServiceCatalogInfoLib entry;
    entry.type = type;
    for (const auto& e : endpoints) {
        SEndpointInfoLib endpoint;
        endpoint.interface = e[0];
        endpoint.region = e[1];
        endpoint.url = e[2];
        entry.endpoints.push_back(endpoint);
    }
    return entry;
}

// A version-2.0 catalog entry with one endpoint: region, public, internal, admin.
SServiceCatalogInfoLib V2(const std::string& type, const char* region, const char* publicUrl, const char* internalUrl,
                          const char* adminUrl) {
    SServiceCatalogInfoLib entry;
    entry.type = type;
    SEndpointInfoLib endpoint;
    endpoint.region = region;
    endpoint.publicURL = publicUrl;
    endpoint.internalURL = internalUrl;
    endpoint.adminURL = adminUrl;
    entry.endpoints.push_back(endpoint);
    return entry;
}

// A wrapper connected on paper: the tenant "demo" is listed and has a valid
// token with the given catalog; nothing is ever sent.
class ReadyKeystone : public KeystoneProbe {
public:
    ReadyKeystone(TQOpenStackErrorState* state, std::vector<SServiceCatalogInfoLib> catalog) : KeystoneProbe(state) {
        Connection().Connect("http://localhost:1/v3", API_V3, false);
        STenantInfoLib tenant;
        tenant.id = kTenantId;
        tenant.name = "demo";
        Tenants().push_back(tenant);
        SAccessInfoLib info;
        info.token.id = " tok-0123456789";
        info.token.obtainedAt = tq::clock::Now();
        info.token.lifetime = 3600;
        info.serviceCatalog = std::move(catalog);
        Cache().CacheAccessInfoForTenant("demo", info);
    }
};

struct SelectionCase {
    const char* name;
    const char* endpointType;  // sOpenStackEndpointType
    std::vector<SServiceCatalogInfoLib> catalog;
    const char* service;
    const char* tenant;
    const char* expected;  // the endpoint, or "error: " and a text of the error line
};

TEST(EndpointSelectionTest, EndpointByServiceTypeRegionAndInterface) {
    const std::string filterError = "error: [KEYSTONE] : Failed to filter service catalog for service";
    // clang-format off
    const SelectionCase cases[] = {
        {"compute gets the tenant id", "",
         {V3("compute", {{"public", "R", "http://c/v2.1"}})}, "compute", "demo", "http://c/v2.1/tid0123"},
        {"an id already in the URL is not added again", "",
         {V3("compute", {{"public", "R", "http://c/tid0123/v2.1"}})}, "compute", "demo", "http://c/tid0123/v2.1"},
        {"a trailing slash goes before the id is added", "",
         {V3("compute", {{"public", "R", "http://c/v2.1/"}})}, "compute", "demo", "http://c/v2.1/tid0123"},
        {"network: no id, no trailing slash", "",
         {V3("network", {{"public", "R", "http://n:9696/"}})}, "network", "demo", "http://n:9696"},
        {"image is never suffixed", "",
         {V3("image", {{"public", "R", "http://i:9292/"}})}, "image", "demo", "http://i:9292"},
        {"agent gets the tenant id", "",
         {V3("tqcompute", {{"public", "R", "http://a:8777"}})}, "tqcompute", "demo", "http://a:8777/tid0123"},
        {"volumev3 before volumev2", "",
         {V3("volumev2", {{"public", "R", "http://v2"}}), V3("volumev3", {{"public", "R", "http://v3"}})},
         "volume", "demo", "http://v3/tid0123"},
        {"a loopback volumev3 gives way to volumev2", "",
         {V3("volumev2", {{"public", "R", "http://v2"}}), V3("volumev3", {{"public", "R", "http://127.0.0.1/v3"}})},
         "volume", "demo", "http://v2/tid0123"},
        {"plain volume type last", "",
         {V3("volume", {{"public", "R", "http://v1"}})}, "volume", "demo", "http://v1/tid0123"},
        {"the endpoint that passed selection, not the first in the region", "",
         {V3("compute", {{"public", "R", "http://127.0.0.1:8774/v2.1"}, {"public", "R", "http://c/v2.1"}})},
         "compute", "demo", "http://c/v2.1/tid0123"},
        {"a later entry of the type when the first has nothing usable", "",
         {V3("compute", {{"public", "R2", "http://other"}}), V3("compute", {{"public", "R", "http://c"}})},
         "compute", "demo", "http://c/tid0123"},
        {"internal interface", "Internal",
         {V3("network", {{"public", "R", "http://pub"}, {"internal", "R", "http://int"}})},
         "network", "demo", "http://int"},
        {"v2.0 public", "",
         {V2("compute", "R", "http://pub", "http://int", "http://adm")}, "compute", "demo", "http://pub/tid0123"},
        {"v2.0 admin", "admin",
         {V2("network", "R", "http://pub", "http://int", "http://adm")}, "network", "demo", "http://adm"},
        {"v2.0 empty public URL", "",
         {V2("network", "R", "", "http://int", "http://adm")}, "network", "demo", filterError.c_str()},
        {"other region only", "",
         {V3("network", {{"public", "R2", "http://n"}})}, "network", "demo", filterError.c_str()},
        {"only an internal endpoint under public", "",
         {V3("network", {{"internal", "R", "http://n"}})}, "network", "demo", filterError.c_str()},
        {"only loopback", "",
         {V3("network", {{"public", "R", "http://127.0.0.1:9696"}})}, "network", "demo", filterError.c_str()},
        {"unknown service type", "",
         {V3("dns", {{"public", "R", "http://d"}})}, "dns", "demo", filterError.c_str()},
        {"tenant not in the list", "",
         {V3("network", {{"public", "R", "http://n"}})}, "network", "other",
         "error: Tenant [other] is not among the user's tenants"},
    };
    // clang-format on
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::ScopedConfig config{{"sOpenStackEndpointType", c.endpointType}};
        TQOpenStackErrorState state;
        ReadyKeystone keystone(&state, c.catalog);
        state.code = 404;  // an earlier request's
        if (std::string(c.tenant) != "demo") {
            // A valid token, so that only the missing tenant id stops it.
            SAccessInfoLib info;
            keystone.Cache().GetAccessInfoForTenant("demo", info);
            keystone.Cache().CacheAccessInfoForTenant(c.tenant, info);
        }
        tqtest::LogCapture log;
        std::string endpoint = "untouched", token;
        bool ok = keystone.GetEndpointAndToken(c.service, c.tenant, "R", endpoint, token);
        std::string expected = c.expected;
        if (expected.rfind("error: ", 0) != 0) {
            EXPECT_TRUE(ok) << log.Errors();
            EXPECT_EQ(endpoint, expected);
            EXPECT_EQ(token, " tok-0123456789");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(endpoint, "untouched");
            EXPECT_NE(log.Errors().find(expected.substr(7)), std::string::npos) << log.Errors();
            // Nothing was sent: the reason goes without a status.
            const std::string reason = std::string(c.tenant) == "demo"
                                           ? std::string("No ") + c.service + " endpoint"
                                           : std::string("Project [") + c.tenant + "] not found";
            EXPECT_EQ(state.message.str().rfind(reason, 0), 0u) << state.message;
            EXPECT_EQ(state.code, 0);
        }
    }
}

TEST(EndpointSelectionTest, NoEndpointSaysForWhichProjectRegionAndInterface) {
    struct Case {
        const char* name;
        const char* endpointType;
        std::vector<SServiceCatalogInfoLib> catalog;
        const char* region;
        const char* message;
    } cases[] = {
        {"a misnamed region",
         "",
         {V3("network", {{"public", "R1", "http://a"}, {"public", "R2", "http://b"}})},
         "X",
         "No network endpoint for project [demo] in region [X]; it has one in regions [R1], [R2]"},
        {"a loopback endpoint here, a usable one there",
         "",
         {V3("network", {{"public", "R", "http://127.0.0.1:9696"}, {"public", "R2", "http://n"}})},
         "R",
         "No network endpoint for project [demo] in region [R]: its endpoint [http://127.0.0.1:9696] was skipped, "
         "since a catalog URL on 127.0.0.1 is the service's address on its own host, never used from here; it has one "
         "in region [R2]"},
        {"loopback endpoints only, of two types, and one in another region",
         "",
         {V3("network", {{"public", "R", "http://127.0.0.1:9696"}, {"public", "R2", "http://127.0.0.1:1"}}),
          V3("network", {{"internal", "R", "http://127.0.0.1:2"}, {"public", "R", "http://admin:pw@127.0.0.1:3/"}})},
         "R",
         "No network endpoint for project [demo] in region [R]: its endpoints [http://127.0.0.1:9696], "
         "[http://***@127.0.0.1:3/] were skipped, since a catalog URL on 127.0.0.1 is the service's address on its own "
         "host, never used from here"},
        {"no such service anywhere",
         "",
         {V3("compute", {{"public", "R", "http://c"}})},
         "R",
         "No network endpoint for project [demo] in region [R]"},
        {"another interface only",
         "internal",
         {V3("network", {{"public", "R", "http://n"}})},
         "R",
         "No network endpoint of interface [internal] for project [demo] in region [R]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::ScopedConfig config{{"sOpenStackEndpointType", c.endpointType}};
        TQOpenStackErrorState state;
        ReadyKeystone keystone(&state, c.catalog);
        std::string endpoint, token;
        tqtest::LogCapture log;
        EXPECT_FALSE(keystone.GetEndpointAndToken("network", "demo", c.region, endpoint, token));
        EXPECT_EQ(state.message, c.message);
        EXPECT_EQ(state.code, 0);
        EXPECT_TRUE(log.Contains(c.message)) << log.Errors();
    }
}

TEST(EndpointSelectionTest, AnExplicitEndpointIsTakenAsGiven) {
    TQOpenStackErrorState state;
    ReadyKeystone keystone(&state, {});
    std::string endpoint, token;
    ASSERT_TRUE(keystone.GetEndpointAndToken("volume", "http://fusion/v1/", "demo", "ignored", endpoint, token));
    EXPECT_EQ(endpoint, "http://fusion/v1/");
    EXPECT_EQ(token, " tok-0123456789");
}

class MapFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/tq-endpoint-map-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& content) {
        std::string path = dir + "/map" + std::to_string(++files) + ".txt";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string dir;
    int files = 0;
};

TEST_F(MapFileTest, EntriesEndWithHashesAndSplitAtTheFirstBlank) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::string content;
        Map expected;
    } cases[] = {
        {"two entries, the rest ignored", "a b##c d e##rest", {{"a", "b"}, {"c", "d e"}}},
        {"one entry per line", "a b##\nc d##\n", {{"a", "b"}, {"c", "d"}}},
        {"blanks and CRLF around entries and parts", "  a   b ##\r\n c d\t##\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a later source replaces an earlier one", "a b##a c##", {{"a", "c"}}},
        {"content ends at a NUL byte", std::string("a b##\0c d##", 11), {{"a", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::ScopedConfig config{{"sEndpointMapFilePath", Write(c.content)}};
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        EXPECT_TRUE(keystone.Init());
        EXPECT_EQ(keystone.EndpointMap(), c.expected);
    }
}

TEST_F(MapFileTest, BadFilesFailInitWithTheirReason) {
    struct Case {
        const char* name;
        std::string path;
        const char* error;
    } cases[] = {
        {"missing", dir + "/absent.txt", "does not exists"},
        {"a directory", dir, "Failed to read content from file"},
        {"no separator", Write("a b c"), "Failed to build endpoint map from file"},
        {"empty", Write(""), "Failed to build endpoint map from file"},
        {"entry without a blank", Write("a b##cd##e f##"), "Wrong endpoint mapping format at [cd]"},
        {"entry without a blank, with a password", Write("a b##\nuser:Map-Pw1@cd\tx:Map-Pw2@e##"),
         "Wrong endpoint mapping format at [***@cd\t***@e]"},
        {"empty source", Write("a b##\n  \n##"), "Empty source endpoint in mapping file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::ScopedConfig config{{"sEndpointMapFilePath", c.path}};
        tqtest::LogCapture log;
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        state.code = 404;  // an earlier request's
        EXPECT_FALSE(keystone.Init());
        EXPECT_NE(log.Errors().find(c.error), std::string::npos) << log.Errors();
        EXPECT_NE(state.message.find(c.error), std::string::npos) << state.message;
        EXPECT_EQ(state.message.find("[KEYSTONE]"), std::string::npos) << state.message;
        EXPECT_EQ(state.code, 0);
    }
}

// The file's URLs may carry user information, mostly without a scheme: the
// line that shows the file keeps none of it, as each entry's own line.
TEST_F(MapFileTest, TheLoggedFileShowsNoUserInformation) {
    tqtest::ScopedConfig config{
        {"sEndpointMapFilePath", Write("user:Map-Pw1@src:5000/v3 http://admin:Map-Pw2@dst/v3##\n"
                                       "  svc:Map/Pw3@a/x john@example.com:Map#Pw4@b/y##")}};
    tqtest::LogCapture log;
    TQOpenStackErrorState state;
    KeystoneProbe keystone(&state);
    ASSERT_TRUE(keystone.Init());
    EXPECT_TRUE(
        log.Contains("Endpoint mapping file contents: [***@src:5000/v3 http://***@dst/v3##\n"
                     "  ***@a/x ***@b/y##]"))
        << log.Text();
    for (const char* secret : {"Map-Pw1", "Map-Pw2", "Pw3", "Pw4", "john"})
        EXPECT_FALSE(log.Contains(secret)) << log.Text();
}

TEST_F(MapFileTest, OnlyTheFirstSourceInKeyOrderIsReplacedAtItsFirstOccurrence) {
    tqtest::ScopedConfig config{{"sEndpointMapFilePath", Write("bbb Y##aaa X##")}};
    TQOpenStackErrorState state;
    ReadyKeystone keystone(&state, {V3("network", {{"public", "R", "http://bbb/aaa/aaa"}})});
    ASSERT_TRUE(keystone.Init());
    std::string endpoint, token;
    ASSERT_TRUE(keystone.GetEndpointAndToken("network", "demo", "R", endpoint, token));
    EXPECT_EQ(endpoint, "http://bbb/X/aaa");
}

}  // namespace
