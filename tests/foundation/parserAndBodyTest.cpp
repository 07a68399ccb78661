#include <gtest/gtest.h>

#include <climits>

#include "foundation/openstackJsonParser.h"
#include "foundation/tqWmObject.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;

// Identity v3 token answer in the service's real shape.
const char* kTokenV3 = R"({"token":{"methods":["password"],
  "user":{"domain":{"id":"default","name":"Default"},"id":"u-1","name":"admin","password_expires_at":null},
  "audit_ids":["a"],"expires_at":"2026-12-12T14:02:02.000000Z","issued_at":"2026-12-12T13:02:02.000000Z",
  "project":{"domain":{"id":"default","name":"Default"},"id":"p-1","name":"admin"},"is_domain":false,
  "roles":[{"id":"r","name":"admin"}],
  "catalog":[{"endpoints":[{"id":"e1","interface":"public","region_id":"RegionOne","url":"http://localhost:8774/v2.1","region":"RegionOne"},
                           {"id":"e2","interface":"internal","region_id":"RegionOne","url":"http://compute.internal/v2.1","region":"RegionOne"}],
              "id":"s1","type":"compute","name":"nova"},
             {"endpoints":[],"id":"s2","type":"image","name":"glance"}]}})";

// Identity v2.0 access answer.
const char* kAccessV2 = R"({"access":{"token":{"id":"tok2","expires":"2014-02-19T16:09:18Z",
  "issued_at":"2014-02-19T15:09:18.440365","tenant":{"id":"t1","name":"demo","description":null,"enabled":true}},
  "user":{"id":"u2","name":"demo"},
  "serviceCatalog":[{"name":"cinderv2","type":"volumev2","endpoints":[{"adminURL":"http://a","region":"R1",
     "internalURL":"http://i","id":"x","publicURL":"http://p"}]}]}})";

TEST(BaseParser, IdentityAnswersOfBothVersions) {
    TQOpenStackJsonParser parser;
    STokenInfoLib token;
    ASSERT_TRUE(parser.ParseObject(kTokenV3, "token", token));
    EXPECT_EQ(token.expiresAt, "2026-12-12T14:02:02.000000Z");
    EXPECT_EQ(token.issuedAt, "2026-12-12T13:02:02.000000Z");
    EXPECT_EQ(token.user.id, "u-1");
    EXPECT_EQ(token.user.name, "admin");
    ASSERT_EQ(token.catalog.size(), 2u);
    EXPECT_EQ(token.catalog[0].type, "compute");
    ASSERT_EQ(token.catalog[0].endpoints.size(), 2u);
    EXPECT_EQ(token.catalog[0].endpoints[0].url, "http://localhost:8774/v2.1");
    EXPECT_EQ(token.catalog[0].endpoints[0].interface, "public");
    EXPECT_EQ(token.catalog[0].endpoints[0].region, "RegionOne");
    EXPECT_EQ(token.obtainedAt, 0);

    SAccessInfoLib access;
    ASSERT_TRUE(parser.ParseObject(kAccessV2, "access", access));
    EXPECT_EQ(access.token.id, "tok2");
    EXPECT_EQ(access.token.expiresAt, "2014-02-19T16:09:18Z");  // from "expires"
    EXPECT_EQ(access.token.tenant.name, "demo");
    EXPECT_TRUE(access.token.tenant.enabled);
    EXPECT_EQ(access.token.tenant.description, "");  // null reads as ""
    ASSERT_EQ(access.serviceCatalog.size(), 1u);
    EXPECT_EQ(access.serviceCatalog[0].endpoints[0].publicURL, "http://p");
    EXPECT_EQ(access.serviceCatalog[0].endpoints[0].internalURL, "http://i");
}

TEST(BaseParser, ExpiresAtWinsOverExpires) {
    TQOpenStackJsonParser parser;
    STokenInfoLib token;
    ASSERT_TRUE(parser.ParseObject(R"({"expires":"old","expires_at":"new"})", token));
    EXPECT_EQ(token.expiresAt, "new");
}

TEST(BaseParser, TenantsZonesAndSecurityGroups) {
    TQOpenStackJsonParser parser;
    std::vector<STenantInfoLib> tenants;
    ASSERT_TRUE(parser.ParseList(
        R"({"projects":[{"id":"p1","name":"admin","domain_id":"default","description":"","enabled":true,
            "parent_id":"default","is_domain":false,"tags":[],"options":{},"links":{"self":"x"}},
           "not an object",{"id":"p2","name":"demo","enabled":false}],"links":{"next":null}})",
        "projects", tenants));
    ASSERT_EQ(tenants.size(), 2u);
    EXPECT_EQ(tenants[1].name, "demo");
    EXPECT_FALSE(tenants[1].enabled);

    std::vector<SAvailabilityZoneInfoLib> zones;
    ASSERT_TRUE(parser.ParseList(
        R"({"availabilityZoneInfo":[{"zoneState":{"available":true},"hosts":null,"zoneName":"nova"}]})",
        "availabilityZoneInfo", zones));
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].zoneName, "nova");

    std::vector<SSecurityGroupInfoLib> groups;
    ASSERT_TRUE(parser.ParseList(
        R"({"security_groups":[{"id":"sg1","name":"default","tenant_id":"p1","description":"","rules":[]}]})",
        "security_groups", groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].tenantId, "p1");
}

// A service parser in miniature: an instance needs an id.
class InstanceParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;
    bool Convert(const wmObject& obj, SInstanceInfoLib& out) override {
        out.id = GetStringValue(obj, "id");
        out.name = GetStringValue(obj, "name");
        if (const wmValue* p = FindMember(obj, "power")) out.powerState = p->get_int();  // throws on a string
        return !out.id.empty();
    }
};

TEST(ParserTemplates, ListsAppendKeepFailedRecordsAndSkipNonObjects) {
    InstanceParser parser;
    tqtest::LogCapture log;
    std::vector<SInstanceInfoLib> list(1);
    list[0].name = "caller's own";
    ASSERT_TRUE(parser.ParseList(R"({"servers":[{"id":"a","name":"one"},42,"x",{"name":"no id"},{"id":"c"}]})",
                                 "servers", list));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "caller's own");
    EXPECT_EQ(list[1].id, "a");
    EXPECT_EQ(list[2].name, "no id");  // kept although its conversion failed
    EXPECT_EQ(list[3].id, "c");
    EXPECT_TRUE(log.Contains("Conversion of list element [3] failed"));

    ASSERT_TRUE(parser.ParseList(R"([{"id":"d"}])", list));
    EXPECT_EQ(list.back().id, "d");
    EXPECT_EQ(list.size(), 5u);
}

TEST(ParserTemplates, MissingKeysAndBadTextLeaveTheOutputAlone) {
    InstanceParser parser;
    std::vector<SInstanceInfoLib> list(2);
    EXPECT_FALSE(parser.ParseList(R"({"other":[]})", "servers", list));
    EXPECT_FALSE(parser.ParseList("not json", "servers", list));
    EXPECT_FALSE(parser.ParseList(R"({"servers":{}})", "servers", list));
    EXPECT_EQ(list.size(), 2u);
    SInstanceInfoLib one;
    EXPECT_FALSE(parser.ParseObject(R"({"server":[]})", "server", one));
    EXPECT_FALSE(parser.ParseObject(R"({"server":{"name":"x"}})", "server", one));  // Convert's false
    EXPECT_TRUE(parser.ParseObject(R"({"server":{"id":"x"}})", "server", one));
}

TEST(ParserTemplates, TypeErrorsBecomeALoggedFalse) {
    InstanceParser parser;
    tqtest::LogCapture log;
    SInstanceInfoLib one;
    EXPECT_FALSE(parser.ParseObject(R"({"server":{"id":"x","power":"on","adminPass":"pw1"}})", "server", one));
    EXPECT_TRUE(log.Contains("Exception parsing json object - value type is string not integer"));
    EXPECT_FALSE(log.Contains("pw1"));
    std::vector<SInstanceInfoLib> list;
    EXPECT_FALSE(parser.ParseList(R"({"servers":[{"id":"a"},{"id":"b","power":"on"}]})", "servers", list));
    EXPECT_TRUE(log.Contains("Exception parsing json list [servers]"));
    EXPECT_EQ(list.size(), 1u);  // what came before the error stays
}

TEST(ParserTemplates, AnotherServicesRecordConvertsToNothing) {
    TQOpenStackJsonParser parser;
    SInstanceInfoLib one;
    EXPECT_FALSE(parser.ParseObject(R"({"server":{"id":"x","name":"y"}})", "server", one));
    std::vector<SInstanceInfoLib> list;
    EXPECT_TRUE(parser.ParseList(R"({"servers":[{"id":"x"},{"id":"y"}]})", "servers", list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "");
}

TEST(Metadata, FlattensTextsAndArraysInKeyOrder) {
    std::vector<SMetadataInfoLib> entries(1);
    TQOpenStackJsonParser::FillMetadataEntries(R"({"b":"x","a":["","y",3],"c":5,"d":"","e":[]})", entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].key, "a");
    EXPECT_EQ(entries[1].values, std::vector<std::string>{"y"});
    EXPECT_EQ(entries[1].value, "");
    EXPECT_EQ(entries[2].key, "b");
    EXPECT_EQ(entries[2].value, "x");
    TQOpenStackJsonParser::FillMetadataEntries("not json", entries);
    EXPECT_EQ(entries.size(), 3u);
}

TEST(RequestBody, KeyOrderNestingAndNumbers) {
    TqWmObject inner;
    inner["name"] = "vm";
    inner["count"] = static_cast<unsigned long>(ULONG_MAX);
    inner["delta"] = -5;
    inner["on"] = true;
    TqWmObject body;
    body["zeta"] = std::string("last");
    body["alpha"] = inner;
    std::vector<wmValue> arr{wmValue(inner.getObj()), wmValue(std::wstring(L"s")), wmValue(3)};
    body["list"] = arr;
    body["empty"] = std::vector<wmValue>();
    body["none"];
    inner["name"] = "changed after assignment";  // nesting is by copy
    EXPECT_EQ(TqJson::Serialize(body.getObj()),
              R"({"alpha":{"count":18446744073709551615,"delta":-5,"name":"vm","on":true},"empty":[],)"
              R"("list":[{"count":18446744073709551615,"delta":-5,"name":"vm","on":true},"s",3],"none":null,)"
              R"("zeta":"last"})");
}

TEST(RequestBody, LastAssignmentWinsAndEmptyBuilderIsAnEmptyObject) {
    TqWmObject body, empty;
    body["k"] = "one";
    body["k"] = "two";
    body["o"] = empty;
    EXPECT_EQ(TqJson::Serialize(body.getObj()), R"({"k":"two","o":{}})");
}

}  // namespace
