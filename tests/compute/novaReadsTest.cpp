/*
 * Runs TQNovaQueries against the fake compute service of NovaCloudTest. Tests check both the
 * records returned and the exact requests sent, as listed by Seen(). Each test loads servers,
 * flavors and other items into the fake, can script failures or paging, and then calls a query
 * with the fixture's tenant and region. The query sends through TQNovaConnection and converts with
 * TQNovaParser. It reports failures in the shared cloud.state code and message. The tests cover
 * which lookup is chosen, exact-name matching, paging, list appending and path escaping. A final
 * test reaches the same reads through TQNovaWrapper.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compute/novaWrapper.h"
#include "tests/compute/novaFixture.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::Answer;
using tqtest::FakeCloud;
using tqtest::FakeNova;

// The members are declared in this order so that queries can be built from pointers to the
// connection and parser above it.
class NovaReads : public NovaCloudTest {
protected:
    // Every test starts with the connection already bound to the fake identity service.
    void SetUp() override { connection.Connect(&cloud.Keystone()); }

    TQNovaConnection connection{&cloud.state};
    TQNovaParser parser;
    TQNovaQueries queries{&cloud.state, &connection, &parser};
};

TEST_F(NovaReads, InstanceByIdWithItsFlavor) {
    nova.AddServer("s-1", "web");
    nova.AddFlavor("1", "m1.small");
    SInstanceInfoLib vm;
    // An empty name with an id selects a direct GET by id. A second request then reads the flavor
    // to fill vm.flavor.
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "s-1", vm));
    EXPECT_EQ(vm.id, "s-1");
    EXPECT_EQ(vm.name, "web");
    // region and queryTenant are stamped from the query's arguments, not from the answer.
    EXPECT_EQ(vm.region, region);
    EXPECT_EQ(vm.queryTenant, tenant);
    EXPECT_EQ(vm.flavor.id, "1");
    EXPECT_EQ(vm.flavor.name, "m1.small");
    EXPECT_EQ(vm.flavor.href, "http://compute.example/v2.1/flavors/1");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"GET /servers/s-1", "GET /flavors/1"}));
    // The library speaks the base microversion and never asks for another.
    for (const auto& r : cloud.Compute().Requests()) {
        EXPECT_FALSE(r.HasHeader("X-OpenStack-Nova-API-Version"));
        EXPECT_FALSE(r.HasHeader("OpenStack-API-Version"));
    }
}

TEST_F(NovaReads, InstanceByIdThatIsMissingOrWhoseFlavorIsGone) {
    tqtest::LogCapture log;
    SInstanceInfoLib vm;
    EXPECT_FALSE(queries.GetInstanceInfo(tenant, region, "", "gone", vm));
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to get instance from url [/servers/gone]"));
    // The service's 404 stays in the shared state code after the failed read.
    EXPECT_EQ(cloud.state.code, 404);

    // A flavor that cannot be read any more does not hide the instance.
    nova.AddServer("s-1", "web");
    // No flavor is added, so GET /flavors/1 fails. The pre-set name shows that vm.flavor is left
    // as it was while the instance read still succeeds.
    vm.flavor.name = "as before";
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "s-1", vm));
    EXPECT_EQ(vm.flavor.name, "as before");
    EXPECT_TRUE(log.Contains("[NOVA] : WARNING: Failed to get information of flavor [1] for instance: [s-1]"));
}

TEST_F(NovaReads, LookupByNameTakesOnlyTheInstanceOfExactlyThatName) {
    // The service's name filter is a regular expression: "vm1" also finds these.
    nova.AddServer("a", "vm10");
    nova.AddServer("b", "vm1");
    nova.AddServer("c", "backup-vm1");
    nova.AddFlavor("1", "m1.small");
    tqtest::LogCapture log;
    SInstanceInfoLib vm;
    // The request carries the name anchored and percent-encoded. Only the server named exactly vm1
    // is returned, not vm10 or backup-vm1.
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "vm1", "", vm));
    EXPECT_EQ(vm.id, "b");
    EXPECT_EQ(vm.region, region);
    EXPECT_EQ(vm.queryTenant, tenant);
    EXPECT_EQ(vm.flavor.name, "m1.small");
    // The service's filter is given the whole name, anchored.
    EXPECT_EQ(Seen(), (std::vector<std::string>{"GET /servers/detail?name=%5Evm1%24", "GET /flavors/1"}));

    struct Case {
        const char* name;
        const char* expectedError;
    };
    // One instance answered, but another one: never taken for the asked name.
    const Case cases[] = {
        {"vm", "[NOVA] : [0] instances returned for name [vm]"},
        {"backup", "[NOVA] : [0] instances returned for name [backup]"},
        {"nothing", "[NOVA] : [0] instances returned for name [nothing]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SInstanceInfoLib none;
        EXPECT_FALSE(queries.GetInstanceInfo(tenant, region, c.name, "", none));
        EXPECT_TRUE(log.Contains(c.expectedError));
        EXPECT_EQ(none.id, "");
        // When no instance matches, the message names the instance that was asked for.
        EXPECT_EQ(cloud.state.message, "Instance [" + std::string(c.name) + "] not found");
    }

    // A second server of the same name makes the name ambiguous. The lookup fails and reports the
    // count instead of picking one.
    nova.AddServer("d", "vm1");
    SInstanceInfoLib twice;
    EXPECT_FALSE(queries.GetInstanceInfo(tenant, region, "vm1", "", twice));
    EXPECT_TRUE(log.Contains("[NOVA] : [2] instances returned for name [vm1]"));
    EXPECT_EQ(cloud.state.message, "[2] instances returned for name [vm1]");
}

TEST_F(NovaReads, AServerReadSucceedsOnlyWithAServerAndAnIdAndLeavesNothingHalfRead) {
    nova.AddServer("s-1", "web");
    nova.AddFlavor("1", "m1.small");
    SInstanceInfoLib before;
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "s-1", before));
    ASSERT_EQ(before.volumesAttached.size(), 0u);
    wmObject withBadVolume;
    // Builds an answer in which the attachment list holds an object followed by the number 5.
    ASSERT_TRUE(TqJson::Unserialize(nova.Server("s-1"), withBadVolume));
    wmValue volumes;
    ASSERT_TRUE(TqJson::Unserialize(R"([{"id":"v-1"},5])", volumes));
    withBadVolume[L"os-extended-volumes:volumes_attached"] = volumes;
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"no server object", R"({"servers":[]})"},
        {"no id", R"({"server":{"name":"web","flavor":{"id":"1","links":[]}}})"},
        {"an empty id", R"({"server":{"id":"","name":"web","flavor":{"id":"1","links":[]}}})"},
        // The attached volumes are read before the element that is not an object.
        {"an attached volume that is no object", R"({"server":)" + TqJson::Serialize(withBadVolume) + "}"},
    };
    tqtest::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case swaps the answer to GET /servers/s-1 for one with status 200 that has no
        // readable server.
        nova.Fail("GET", "/servers/s-1", Answer::Json(200, c.answer));
        cloud.state.message.clear();
        // Starting from a good record shows that a failed read leaves config as it was and
        // attachments empty. This holds even in the case where one attachment was read before the
        // bad element.
        SInstanceInfoLib vm = before;
        EXPECT_FALSE(queries.GetInstanceInfo(tenant, region, "", "s-1", vm));
        EXPECT_EQ(vm.config, before.config);
        EXPECT_TRUE(vm.volumesAttached.empty());
        // The message names the request and the missing key, followed by the reason.
        EXPECT_THAT(cloud.state.message,
                    ::testing::StartsWith("The answer to GET [/servers/s-1] holds no readable [server]: "));
    }
}

TEST_F(NovaReads, WhichLookupIsMade) {
    nova.AddServer("s-1", "web");
    nova.AddServer("s-2", "db");
    nova.AddFlavor("1", "m1.small");
    {
        SInstanceInfoLib vm;  // id wins over name
        ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "db", "s-1", vm));
        EXPECT_EQ(vm.name, "web");
    }
    {
        SInstanceInfoLib vm;  // a name wins over a saved configuration
        vm.config = nova.Server("s-1");
        ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "db", "", vm));
        EXPECT_EQ(vm.id, "s-2");
    }
    // Clearing here lets the next block show that a saved config needs no server request.
    cloud.Compute().ClearRequests();
    {
        // The saved configuration alone: no instance request, only its flavor.
        SInstanceInfoLib vm;
        vm.config = nova.Server("s-2");
        // Removing the server proves the record comes from vm.config, not from the service.
        nova.RemoveServer("s-2");
        ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "", vm));
        EXPECT_EQ(vm.id, "s-2");
        EXPECT_EQ(vm.flavor.name, "m1.small");
        // This path stamps no region, unlike a read from the service.
        EXPECT_EQ(vm.region, "");
        EXPECT_EQ(Seen(), (std::vector<std::string>{"GET /flavors/1"}));
    }
    {
        tqtest::LogCapture log;
        SInstanceInfoLib vm;  // nothing to look up by
        // With no id, no name and no config, the query fails and logs the same line as a name that
        // matched nothing.
        EXPECT_FALSE(queries.GetInstanceInfo(tenant, region, "", "", vm));
        EXPECT_TRUE(log.Contains("[NOVA] : [0] instances returned for name []"));
        // The only request is still the flavor read from the block before, so this lookup failed
        // without sending anything.
        EXPECT_EQ(Seen().size(), 1u);
    }
}

TEST_F(NovaReads, FusionCloudFlavorMarksAVolumeBootedInstance) {
    nova.AddServer("s-1", "web");
    nova.AddFlavor("1", "m1.small");
    // The boot type is written in mixed case. It still counts as a volume boot once the setting is
    // on.
    nova.SetExtraSpecs("1", R"({"huawei:extBootType":"vOLUME","huawei:root_disk":"40"})");
    {
        SInstanceInfoLib vm;
        ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "s-1", vm));
        // With the setting off, the extra specs are never requested and the image href stays.
        EXPECT_EQ(vm.imageHref, "http://compute.example/images/img-1");
        EXPECT_TRUE(nova.Requests("GET", "/flavors/1/os-extra_specs").empty());
    }
    // With the setting on, a volume boot type clears imageHref but keeps imageId.
    tqtest::ScopedConfig config{{"bEnableFusionCloud", "1"}};
    tqtest::LogCapture log;
    SInstanceInfoLib vm;
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "s-1", vm));
    EXPECT_EQ(vm.imageHref, "");
    EXPECT_EQ(vm.imageId, "img-1");
    EXPECT_TRUE(log.Contains("[NOVA] : Setting source of instance [s-1] to volume"));

    // A boot type of image, or extra specs that cannot be read, change nothing.
    nova.SetExtraSpecs("1", R"({"huawei:extBootType":"Image"})");
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "s-1", vm));
    EXPECT_EQ(vm.imageHref, "http://compute.example/images/img-1");
    // A 500 on the extra specs read does not fail the instance read and changes nothing.
    nova.Fail("GET", "/flavors/1/os-extra_specs", Answer::Json(500, "{}"));
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "", "s-1", vm));
    EXPECT_EQ(vm.imageHref, "http://compute.example/images/img-1");
}

TEST_F(NovaReads, InstanceListsFilterEscapeAndStampOnlyTheirOwnRecords) {
    // A name with a blank and an ampersand must be percent-encoded into the query string.
    nova.AddServer("a", "vm 1&x");
    nova.AddServer("b", "other");
    // A caller record with its own region and tenant shows that only appended records are stamped.
    std::vector<SInstanceInfoLib> list(1);
    list[0].id = "mine";
    list[0].region = "RegionTwo";
    list[0].queryTenant = "other-project";
    ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, "vm 1&x", list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, "a");
    EXPECT_EQ(list[1].region, region);
    EXPECT_EQ(list[1].queryTenant, tenant);
    EXPECT_EQ(list[0].region, "RegionTwo");
    EXPECT_EQ(list[0].queryTenant, "other-project");

    // The unfiltered overload also appends: the 2 records already there plus 2 servers give 4.
    ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, list));
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].region, "RegionTwo");

    {
        // With the all-tenants setting, both calls add all_tenants=1, after the name filter when
        // there is one. The list ends with 1 named match plus 2 servers.
        tqtest::ScopedConfig config{{"bH3CCloudAllTenant", "true"}};
        std::vector<SInstanceInfoLib> all;
        ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, "vm 1&x", all));
        ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, all));
        EXPECT_EQ(all.size(), 3u);
    }
    EXPECT_EQ(Seen(), (std::vector<std::string>{"GET /servers/detail?name=vm%201%26x", "GET /servers/detail",
                                                "GET /servers/detail?name=vm%201%26x&all_tenants=1",
                                                "GET /servers/detail?all_tenants=1"}));

    tqtest::LogCapture log;
    nova.Fail("GET", "/servers/detail", Answer::Json(503, "{}"));
    // The failing call returns false and leaves the four earlier records as they were.
    EXPECT_FALSE(queries.GetInstanceInfoList(tenant, region, "web", list));
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to get instance list from url [/servers/detail?name=web]"));
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(NovaReads, ListElementThatFailsToConvertStaysInTheList) {
    // This server has no name, so its conversion fails. It is still listed, with its id filled.
    nova.AddServer(R"({"id":"nameless","flavor":{"id":"1","links":[]},"addresses":{}})");
    nova.AddServer("b", "ok");
    std::vector<SInstanceInfoLib> list;
    ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "nameless");
    EXPECT_EQ(list[1].name, "ok");
}

// Collects ids in list order so that a whole listing can be compared with one expectation.
template <class Record>
std::vector<std::string> IdsOf(const std::vector<Record>& list) {
    std::vector<std::string> ids;
    for (const Record& r : list) ids.push_back(r.id);
    return ids;
}

TEST_F(NovaReads, ListsAndLookupsReadEveryPage) {
    // Seven servers and six flavors in pages of three: the service links a
    // full page to the next, so the flavors end on an empty third page.
    nova.SetPaging(3);
    for (int i = 1; i <= 7; ++i) nova.AddServer("s-" + std::to_string(i), "vm-" + std::to_string(i));
    for (int i = 1; i <= 6; ++i) nova.AddFlavor(std::to_string(i), "f" + std::to_string(i));
    std::vector<SInstanceInfoLib> servers;
    ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, servers));
    EXPECT_EQ(IdsOf(servers), (std::vector<std::string>{"s-1", "s-2", "s-3", "s-4", "s-5", "s-6", "s-7"}));
    for (const auto& s : servers) EXPECT_EQ(s.region, region);
    std::vector<SFlavorInfoLib> flavors;
    ASSERT_TRUE(queries.GetFlavorList(tenant, region, "", flavors));
    EXPECT_EQ(flavors.size(), 6u);
    // Each next request's marker is the last id on the page before: s-3 and s-6 for servers, and 3
    // and 6 for flavors, whose last page is empty.
    EXPECT_EQ(Seen(), (std::vector<std::string>{"GET /servers/detail", "GET /servers/detail?marker=s-3",
                                                "GET /servers/detail?marker=s-6", "GET /flavors/detail",
                                                "GET /flavors/detail?marker=3", "GET /flavors/detail?marker=6"}));

    // A flavor by name on the second page is found; one on no page is not.
    SFlavorInfoLib flavor;
    // The name search reads pages until it reaches f5 on the second page.
    ASSERT_TRUE(queries.GetFlavorInfo(tenant, region, "f5", "", flavor));
    EXPECT_EQ(flavor.id, "5");
    // Neither failure is the service's: an earlier call's status does not stay.
    cloud.state.code = 404;
    EXPECT_FALSE(queries.GetFlavorInfo(tenant, region, "f9", "", flavor));
    EXPECT_EQ(cloud.state.message, "Flavor [f9] not found");
    // Code 0 marks a failure the library found itself, as opposed to one the service reported.
    EXPECT_EQ(cloud.state.code, 0);
    cloud.state.code = 404;
    EXPECT_FALSE(queries.GetFlavorInfo(tenant, region, "", "", flavor));
    EXPECT_EQ(cloud.state.message, "Neither a flavor id nor a flavor name was given");
    EXPECT_EQ(cloud.state.code, 0);

    // Two instances of one name on two pages: neither is taken for the name.
    nova.SetPaging(1);
    // With pages of one, s-2 and s-8 share the name vm-2 on separate pages, so the match count
    // must span pages.
    nova.AddServer("s-8", "vm-2");
    tqtest::LogCapture log;
    SInstanceInfoLib vm;
    EXPECT_FALSE(queries.GetInstanceInfo(tenant, region, "vm-2", "", vm));
    EXPECT_TRUE(log.Contains("[NOVA] : [2] instances returned for name [vm-2]"));
    // Once s-2 is gone the name is unique again, and s-8 is found.
    nova.RemoveServer("s-2");
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "vm-2", "", vm));
    EXPECT_EQ(vm.id, "s-8");
}

TEST_F(NovaReads, AFailedPageFailsTheWholeListAndLeavesItAsItWas) {
    nova.SetPaging(2);
    for (int i = 1; i <= 5; ++i) nova.AddServer("s-" + std::to_string(i), "vm-" + std::to_string(i));
    nova.AddFlavor("1", "f1");
    nova.AddFlavor("2", "f2");
    nova.AddFlavor("3", "f3");
    tqtest::LogCapture log;
    std::vector<SInstanceInfoLib> list(1);
    list[0].id = "mine";
    nova.Fail("GET", "/servers/detail", Answer::Json(500, R"({"computeFault":{"code":500,"message":"boom"}})"), 1, 1);
    // The failed listing appends nothing and keeps the caller's record. The state keeps the
    // service's status and the message from its computeFault body.
    EXPECT_FALSE(queries.GetInstanceInfoList(tenant, region, list));
    EXPECT_EQ(IdsOf(list), std::vector<std::string>{"mine"});
    EXPECT_EQ(cloud.state.code, 500);
    EXPECT_EQ(cloud.state.message, "boom");
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to get instance list from url [/servers/detail]"));

    nova.Fail("GET", "/flavors/detail", Answer::Json(503, "{}"), 1, 1);
    SFlavorInfoLib flavor;
    // A failing page during a flavor name search fails the search and leaves the record empty.
    EXPECT_FALSE(queries.GetFlavorInfo(tenant, region, "f1", "", flavor));
    EXPECT_EQ(flavor.id, "");
    EXPECT_EQ(cloud.state.code, 503);
}

TEST_F(NovaReads, PageLinksAreFollowedOnTheCatalogEndpointOnly) {
    // Behind a proxy the service names another host, scheme and root in its
    // links: only the part after the root is requested, from the catalog's
    // endpoint, and the token never goes to the host the link names.
    tqtest::TestServer elsewhere;
    // The fake's next links point at the other server's base URL under its own root.
    nova.SetPaging(2, elsewhere.BaseUrl() + "/public/compute");
    for (int i = 1; i <= 5; ++i) nova.AddServer("s-" + std::to_string(i), "web-" + std::to_string(i));
    nova.AddServer("s-9", "db");
    std::vector<SInstanceInfoLib> list;
    ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, "web", list));
    EXPECT_EQ(list.size(), 5u);
    EXPECT_TRUE(elsewhere.Requests().empty());
    // The name filter stays on every page. The query string is taken as the link gives it, so the
    // parameter order differs on the third request.
    EXPECT_EQ(Seen(),
              (std::vector<std::string>{"GET /servers/detail?name=web", "GET /servers/detail?name=web&marker=s-2",
                                        "GET /servers/detail?marker=s-4&name=web"}));
}

TEST_F(NovaReads, LinksThatNameNoPageOfTheList) {
    // Builds a one-server page of the list, adding a servers_links member only when links is not
    // empty.
    auto page = [](const std::string& id, const std::string& links) {
        return Answer::Json(200, R"({"servers":[)" + FakeNova::ServerJson(id, "vm-" + id) + "]" +
                                     (links.empty() ? "" : R"(,"servers_links":)" + links) + "}");
    };
    struct Case {
        const char* name;
        std::vector<Answer> pages;
        bool listed;
        std::vector<std::string> seen;
        const char* error;  // "" when none
    };
    const Case cases[] = {
        {"a link to another collection gives its marker to ours",
         {page("a", R"([{"href":"https://api.example/other/place?limit=1&marker=a","rel":"next"}])"), page("b", "")},
         true,
         {"GET /servers/detail?name=vm", "GET /servers/detail?name=vm&marker=a"},
         ""},
        {"only a previous link ends the list",
         {page("a", R"([{"href":"http://x/v2.1/t/servers/detail?marker=a","rel":"previous"}])")},
         true,
         {"GET /servers/detail?name=vm"},
         ""},
        {"a link back to a page already read",
         {page("a", R"([{"href":"http://x/v2.1/t/servers/detail?name=vm&marker=a","rel":"next"}])")},
         false,
         // The page after the first repeats it, as when the service lost the
         // marker's item; the listing starts over up to four times in all.
         {"GET /servers/detail?name=vm", "GET /servers/detail?name=vm&marker=a", "GET /servers/detail?name=vm",
          "GET /servers/detail?name=vm&marker=a", "GET /servers/detail?name=vm", "GET /servers/detail?name=vm&marker=a",
          "GET /servers/detail?name=vm", "GET /servers/detail?name=vm&marker=a"},
         "Page [/servers/detail?name=vm&marker=a] of list [/servers/detail?name=vm] repeats items listed before"},
        {"a link without a marker elsewhere",
         {page("a", R"([{"href":"http://x/elsewhere","rel":"next"}])")},
         false,
         {"GET /servers/detail?name=vm"},
         "List [/servers/detail?name=vm] links to a next page [http://x/elsewhere] that names no page of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.Compute().ClearRequests();
        nova.Script("GET", "/servers/detail", c.pages);
        tqtest::LogCapture log;
        cloud.state.code = 404;  // left by an earlier request
        std::vector<SInstanceInfoLib> list;
        // A listing either succeeds with one record per scripted page, or fails with the list
        // still empty.
        EXPECT_EQ(queries.GetInstanceInfoList(tenant, region, "vm", list), c.listed);
        EXPECT_EQ(list.size(), c.listed ? c.pages.size() : 0u);
        EXPECT_EQ(Seen(), c.seen);
        if (*c.error) {
            EXPECT_TRUE(log.Contains(c.error)) << log.Errors();
            // Every page came with 200: the failure is the list's own.
            EXPECT_EQ(cloud.state.code, 0);
            EXPECT_FALSE(cloud.state.message.empty());
        }
    }
}

TEST_F(NovaReads, NamesWithRegularExpressionCharactersAreMatchedLiterally) {
    // The service reads "name=" as a regular expression; each decoy is what
    // the name would find as one.
    struct Case {
        const char* name;
        const char* decoy;
    };
    const Case cases[] = {
        {"web(1)", "web1"}, {"db[2]", "db2"}, {"app+1", "appp1"}, {"a.b", "axb"},  {"x^y$", "xy"},
        {"q?", "q"},        {"star*", "sta"}, {"{1}", "1"},       {"pipe|x", "x"}, {"back\\slash", "back slash"},
    };
    nova.AddFlavor("1", "m1.small");
    // The name is set as JSON-escaped text, so characters such as the backslash reach the fake
    // intact.
    auto add = [&](const std::string& id, const std::string& name) {
        nova.AddServer(id, "x");
        nova.SetServerMember(id, "name", TqJson::Serialize(wmValue(FXString::ToWstring(name))));
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        // Three servers for each case: the exact name, a decoy the pattern would match, and a
        // longer name that contains the exact one.
        add("ok-" + n, cases[i].name);
        add("decoy-" + n, cases[i].decoy);
        add("longer-" + n, std::string("old ") + cases[i].name + " copy");
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string n = std::to_string(i);
        SCOPED_TRACE(c.name);
        SInstanceInfoLib vm;
        // The lookup must take only the exact name, never the decoy.
        ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, c.name, "", vm)) << cloud.state.message;
        EXPECT_EQ(vm.id, "ok-" + n);
        // The list keeps "names that contain", literally.
        std::vector<SInstanceInfoLib> list;
        ASSERT_TRUE(queries.GetInstanceInfoList(tenant, region, c.name, list));
        // The listing keeps the exact and the longer name and drops the decoy, so the name filter
        // there is a literal substring too.
        EXPECT_EQ(IdsOf(list), (std::vector<std::string>{"ok-" + n, "longer-" + n}));
    }
    cloud.Compute().ClearRequests();
    SInstanceInfoLib vm;
    ASSERT_TRUE(queries.GetInstanceInfo(tenant, region, "web(1)", "", vm));
    // Pattern characters are backslash-escaped inside the anchors, and the whole filter is then
    // percent-encoded.
    EXPECT_EQ(Seen().front(), "GET /servers/detail?name=%5Eweb%5C%281%5C%29%24");
}

TEST_F(NovaReads, Flavors) {
    nova.AddFlavor("1", "m1.small");
    nova.AddFlavor("2", "m1.large");
    nova.AddFlavor("3", "xlarge");
    nova.AddFlavor("4", "m1.large");
    SFlavorInfoLib flavor;
    ASSERT_TRUE(queries.GetFlavorInfo(tenant, region, "", "3", flavor));
    EXPECT_EQ(flavor.name, "xlarge");
    ASSERT_TRUE(queries.GetFlavorInfo(tenant, region, "m1.large", "", flavor));
    EXPECT_EQ(flavor.id, "2");  // the first of that name
    // Name matching is case-sensitive, so an upper-case name finds nothing.
    EXPECT_FALSE(queries.GetFlavorInfo(tenant, region, "M1.LARGE", "", flavor));
    cloud.Compute().ClearRequests();
    // With neither a name nor an id, the call fails before any request.
    EXPECT_FALSE(queries.GetFlavorInfo(tenant, region, "", "", flavor));
    EXPECT_TRUE(Seen().empty());

    std::vector<SFlavorInfoLib> list(1);
    list[0].name = "caller's own";
    // The filter keeps the three flavors whose names contain "large", appended after the caller's
    // entry.
    ASSERT_TRUE(queries.GetFlavorList(tenant, region, "large", list));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "caller's own");
    EXPECT_EQ(list[1].id, "2");
    EXPECT_EQ(list[2].id, "3");
    EXPECT_EQ(list[3].id, "4");
    std::vector<SFlavorInfoLib> all;
    ASSERT_TRUE(queries.GetFlavorList(tenant, region, "", all));
    EXPECT_EQ(all.size(), 4u);

    SFlavorExtraSpecInfoLib spec;
    nova.SetExtraSpecs("1", R"({"huawei:extBootType":"Volume","huawei:root_disk":"40"})");
    ASSERT_TRUE(queries.GetFlavorExtraSpec(tenant, region, "1", spec));
    EXPECT_EQ(spec.rootDisk, "40");
}

TEST_F(NovaReads, AttachmentsSortedByDeviceIgnoringCase) {
    nova.AddServer("s-1", "web");
    nova.AddAttachment("s-1", "v-b", "/dev/vdb");
    // The upper-case device sorts first, which shows the sort ignores case.
    nova.AddAttachment("s-1", "v-a", "/dev/VDA");
    nova.AddAttachment("s-1", "v-c", "/dev/vdc");
    std::vector<SVolumeAttachmentInfoLib> list;
    ASSERT_TRUE(queries.GetVolumeAttachInfoList(tenant, region, "s-1", list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].device, "/dev/VDA");
    EXPECT_EQ(list[1].device, "/dev/vdb");
    EXPECT_EQ(list[2].device, "/dev/vdc");
    EXPECT_EQ(list[0].volumeId, "v-a");
    EXPECT_EQ(list[0].serverId, "s-1");

    SVolumeAttachmentInfoLib one;
    // A single attachment is found by its volume id. An unknown volume id fails.
    ASSERT_TRUE(queries.GetVolumeAttachInfo(tenant, region, "s-1", "v-c", one));
    EXPECT_EQ(one.device, "/dev/vdc");
    EXPECT_FALSE(queries.GetVolumeAttachInfo(tenant, region, "s-1", "v-x", one));
    // An unknown server fails the attachment list.
    EXPECT_FALSE(queries.GetVolumeAttachInfoList(tenant, region, "missing", list));
}

TEST_F(NovaReads, ZonesKeyPairsAndSecurityGroups) {
    nova.SetZones({"nova", "az-2"});
    std::vector<SAvailabilityZoneInfoLib> zones;
    ASSERT_TRUE(queries.GetAvailabiltyZoneList(tenant, region, zones));
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[1].zoneName, "az-2");

    nova.AddKeyPair(FakeNova::KeyPairJson("kp 1", "user-1"));
    nova.AddKeyPair(FakeNova::KeyPairJson("kp-2", "user-2"));
    std::vector<SKeyPairInfoLib> pairs;
    ASSERT_TRUE(queries.GetKeyPairsList(tenant, region, pairs));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].name, "kp 1");
    EXPECT_EQ(pairs[1].publicKey, "ssh-rsa AAAAB3NzaC1yc2E kp-2");
    SKeyPairInfoLib pair;
    // Looking up a name that contains a blank works, and the numeric id comes back as 1.
    ASSERT_TRUE(queries.GetKeyPairs(tenant, region, "kp 1", pair));
    EXPECT_EQ(pair.userId, "user-1");
    EXPECT_EQ(pair.id, 1);

    nova.AddServer("s-1", "web");
    nova.SetSecurityGroups("s-1", R"([{"description":"default","id":"85cc3048-abc3-43cc-89b3-377341426ac5",
        "name":"default","rules":[],"tenant_id":"project-1"}])");
    std::vector<SSecurityGroupInfoLib> groups;
    // The groups are read from the service for this server.
    ASSERT_TRUE(queries.GetInstanceSecurityGroupList(tenant, region, "s-1", groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "85cc3048-abc3-43cc-89b3-377341426ac5");
    EXPECT_EQ(groups[0].tenantId, "project-1");
}

TEST_F(NovaReads, CallerTextInAPathStaysOneSegment) {
    nova.AddServer("victim", "web");
    nova.AddFlavor("1", "m1.small");
    tqtest::LogCapture log;
    SKeyPairInfoLib pair;
    // Slashes in a key pair name are percent-encoded, so the request stays under /os-keypairs.
    EXPECT_FALSE(queries.GetKeyPairs(tenant, region, "../../servers/victim", pair));
    // A bare ".." has no slash to encode. It is sent as one segment of its own, and the read
    // fails.
    EXPECT_FALSE(queries.GetKeyPairs(tenant, region, "..", pair));
    SInstanceInfoLib vm;
    // An instance id holding a slash stays under /servers/ and never reaches the flavor.
    EXPECT_FALSE(queries.GetInstanceInfo(tenant, region, "", "../flavors/1", vm));
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to get keypair from url [/os-keypairs/..%2F..%2Fservers%2Fvictim]"));
    // The service sees the text inside its own collection, never elsewhere.
    for (const std::string& seen : Seen())
        EXPECT_TRUE(seen.rfind("GET /os-keypairs/", 0) == 0 || seen.rfind("GET /servers/", 0) == 0) << seen;
    EXPECT_TRUE(nova.Requests("GET", "/servers/victim").empty());
    EXPECT_TRUE(nova.Requests("GET", "/flavors/1").empty());
    EXPECT_EQ(nova.Requests("GET", "/os-keypairs/..").size(), 1u);
}

TEST_F(NovaReads, WrapperForwardsItsReads) {
    // The wrapper holds its own connection, which is initialised with the identity service and
    // then connected before any read.
    TQNovaWrapper client(&cloud.state);
    client.Init(&cloud.Keystone());
    client.Connect();
    nova.AddServer("s-1", "web");
    nova.AddFlavor("1", "m1.small");
    nova.AddFlavor("2", "m1.large");
    nova.AddKeyPair(FakeNova::KeyPairJson("kp", "user-1"));
    nova.AddAttachment("s-1", "v-b", "/dev/vdb");
    nova.AddAttachment("s-1", "v-a", "/dev/vda");

    std::vector<SAvailabilityZoneInfoLib> zones;
    EXPECT_TRUE(client.GetAvailabiltyZoneList(tenant, region, zones, ~0ull));
    EXPECT_EQ(zones.size(), 1u);
    std::vector<SFlavorInfoLib> flavors;
    EXPECT_TRUE(client.GetFlavorList(tenant, region, flavors, 0));
    EXPECT_EQ(flavors.size(), 2u);
    std::vector<SKeyPairInfoLib> pairs;
    EXPECT_TRUE(client.GetKeyPairList(tenant, region, pairs, 0));
    EXPECT_EQ(pairs.size(), 1u);
    SInstanceInfoLib vm;
    EXPECT_TRUE(client.GetInstanceInfo(tenant, region, "web", "", vm));
    EXPECT_EQ(vm.id, "s-1");
    std::vector<SInstanceInfoLib> named, all;
    EXPECT_TRUE(client.GetInstanceInfoList(tenant, region, "web", named));
    EXPECT_TRUE(client.GetInstanceInfoList(tenant, region, all));
    EXPECT_EQ(named.size(), 1u);
    EXPECT_EQ(all.size(), 1u);
    std::vector<SVolumeAttachmentInfoLib> attachments;
    EXPECT_TRUE(client.GetVolumeAttachInfoList(tenant, region, "s-1", attachments));
    ASSERT_EQ(attachments.size(), 2u);
    // The wrapper's attachment list is sorted by device as well.
    EXPECT_EQ(attachments[0].device, "/dev/vda");
    SVolumeAttachmentInfoLib attachment;
    EXPECT_TRUE(client.GetVolumeAttachInfo(tenant, region, "s-1", "v-b", attachment));
    EXPECT_EQ(attachment.device, "/dev/vdb");
    std::vector<SSecurityGroupInfoLib> groups;
    // The groups come from the saved config of the instance just read, not from a request.
    EXPECT_TRUE(client.ParseInstanceSecurityGroupList(vm.config, groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "default");
}

}  // namespace
