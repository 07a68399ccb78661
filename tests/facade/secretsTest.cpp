// No password or token reaches a log line, at any level, through a whole
// session: connect, requests, a token revoked and renewed, a failed connect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

namespace {

TEST(Secrets, NeverLoggedThroughASession) {
    const std::string password = "Pw-9f8e7d6c5b";
    tqtest::LogCapture log;  // captures every level
    tqtest::FakeCloud cloud;
    tqtest::FakeNova nova(cloud.Compute(), cloud.Path("compute", ""));
    cloud.Identity().SetUser(tqtest::FakeCloud::kUser, password);
    tqtest::ScopedConfig debug{{"nOpenStackDebugEnabled", "1"}};  // dumps at level 0

    TQOpenStackSDKWrapper facade;
    ASSERT_TRUE(facade.Init());
    ASSERT_TRUE(facade.Connect(cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, password));
    std::vector<OpenStackSDKWrapper::SFlavorInfoLib> flavors;
    ASSERT_TRUE(facade.GetFlavorList(tqtest::FakeCloud::kTenant, tqtest::FakeCloud::kRegion, flavors, 0));
    std::vector<std::string> tokens = {cloud.Identity().LastToken()};
    cloud.Identity().RevokeAllTokens();  // the next request gets 401 and renews
    ASSERT_TRUE(facade.GetFlavorList(tqtest::FakeCloud::kTenant, tqtest::FakeCloud::kRegion, flavors, 0));
    tokens.push_back(cloud.Identity().LastToken());
    EXPECT_FALSE(facade.Connect(cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, password + "-wrong"));

    const std::string text = log.Text();
    ASSERT_NE(text.find("Request to [GET]"), std::string::npos);  // the dumps did run
    EXPECT_EQ(text.find(password), std::string::npos);
    for (const std::string& token : tokens) {
        ASSERT_GT(token.size(), 16u);
        EXPECT_EQ(text.find(token), std::string::npos) << "token logged in full";
        EXPECT_EQ(text.find(token.substr(8)), std::string::npos) << "more than a token's first 8 characters logged";
    }
}

// An admin password given with the instance to restore goes into the launch
// body, and so does the saved instance's metadata, whose keys may be
// namespaced ("app:db_password"). A compute service whose schema refuses
// that body quotes it back whole, as Python's repr; the refusal reaches the
// caller and the log, the passwords do not.
TEST(Secrets, ARefusedLaunchQuotesItsBodyWithoutTheAdminPassword) {
    const std::string password = "Adm1n-'Pw\"9";
    tqtest::ScopedConfig debug{{"nOpenStackDebugEnabled", "1"}};  // dumps at level 0
    tqtest::FacadeCloud fc;
    fc.nova.AddFlavor("1", "m1.small");
    fc.neutron.AddNetwork("private", fc.tenantId, false, "net-a");
    fc.neutron.AddSubnet("net-a", "private-v4", "10.0.0.0/24", "s-a4");
    fc.neutron.AddSecurityGroup("default", fc.tenantId, "sg-def");
    // A deployment whose API lacks the disk configuration extension; the
    // saved configuration names a disk configuration.
    fc.nova.SetUnknownServerMembers({"OS-DCF:diskConfig"});
    OpenStackSDKWrapper::SInstanceInfoLib instance;
    instance.name = "web-1";
    instance.flavor.id = "1";
    instance.adminPass = password;
    std::string saved = tqtest::FakeNova::ServerJson("old-1", "web-1");
    const std::string noMetadata = R"("metadata":{})";
    ASSERT_NE(saved.find(noMetadata), std::string::npos);
    saved.replace(saved.find(noMetadata), noMetadata.size(),
                  R"("metadata":{"app:db_password":"Meta-Pw7","role":"web"})");
    tqtest::LogCapture log;  // captures every level

    EXPECT_FALSE(
        fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "nova", "restored", saved, instance));
    const auto launches = fc.nova.Requests("POST", "/servers");
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_NE(launches[0].body.find(R"("adminPass":"Adm1n-'Pw\"9")"), std::string::npos) << launches[0].body;
    ASSERT_NE(launches[0].body.find(R"("app:db_password":"Meta-Pw7")"), std::string::npos) << launches[0].body;

    const std::string message = fc.facade.GetLastErrorMsg();
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 400);
    EXPECT_NE(message.find("Invalid input for field/attribute server. Value: {"), std::string::npos) << message;
    EXPECT_NE(message.find("'adminPass': '***'"), std::string::npos) << message;
    EXPECT_NE(message.find("'name': 'restored'"), std::string::npos) << message;
    EXPECT_NE(message.find("'app:db_password': '***'"), std::string::npos) << message;
    EXPECT_NE(message.find("'role': 'web'"), std::string::npos) << message;
    EXPECT_NE(message.find("Additional properties are not allowed ('OS-DCF:diskConfig' was unexpected)"),
              std::string::npos)
        << message;
    const std::string text = log.Text();
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to create instance [restored] from body [")) << text;
    EXPECT_TRUE(log.Contains("Additional properties are not allowed")) << text;
    for (const std::string& part : {password, std::string("Adm1n"), std::string("Meta-Pw7")}) {
        EXPECT_EQ(message.find(part), std::string::npos) << part;
        EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

// An identity URL may carry user information, with or without a scheme, and
// its password, typed unescaped, may hold '@', or '/', '?' and '#', which
// end an authority (such a URL is invalid and never connects; with '@'
// before one of them it is refused before anything is sent, since the HTTP
// client would send part of it to the name resolver). Whether the URL
// connects or not, no line at any level and no message shows the password.
TEST(Secrets, UserInformationInTheIdentityUrlIsNeverLoggedNorReported) {
    tqtest::FakeCloud cloud;
    const std::string there = cloud.Identity().HostAndPort();
    const std::string nowhere = "localhost:" + std::to_string(tqtest::UnusedPort());
    struct Case {
        std::string url;
        std::vector<std::string> secrets;  // the password, and what follows its first '@', '/', '?' or '#'
        bool refused = false;              // before anything is sent
    };
    const Case cases[] = {
        {"http://admin:Url-Pw1@" + there + "/v3", {"Url-Pw1"}},
        {"admin:Url-Pw2@" + there + "/v3", {"Url-Pw2"}},
        {"admin:p@ss-Url3@" + there + "/v3", {"p@ss-Url3", "ss-Url3"}},
        {"http://admin:p@ss-Url4@" + there + "/v3", {"p@ss-Url4", "ss-Url4"}},
        {"https://admin:Url-Pw5@" + there + "/v3", {"Url-Pw5"}},
        {"admin:p@ss-Url6@" + nowhere + "/v3", {"p@ss-Url6", "ss-Url6"}},
        {"http://admin:p@ss-Url7@" + nowhere + "/v3", {"p@ss-Url7", "ss-Url7"}},
        {"  admin:Url-Pw8@" + nowhere + "/identity", {"Url-Pw8"}},
        {"http://admin:Pw+b/c9=@" + there + "/v3", {"Pw+b/c9=", "/c9="}},
        {"admin:Pw+b/c9=@" + nowhere + "/v3", {"Pw+b/c9=", "/c9="}},
        {"admin:12/34@" + there + "/v3", {"12/34", "/34@"}},
        {"https://admin:56/78@" + nowhere + "/v3", {"56/78", "/78@"}},
        {"http://admin:Q?9#x@" + there + "/v3", {"Q?9#x", "?9#", "#x@"}},
        {"admin:Q?9#y@" + nowhere + "/v3", {"Q?9#y", "?9#", "#y@"}},
        {"http://admin:p@s/s-Url9@" + there + "/v3", {"p@s/s-Url9", "s/s-Url9", "/s-Url9"}, true},
        {"admin:p@s/s-Url10@" + nowhere + "/v3", {"p@s/s-Url10", "s/s-Url10", "/s-Url10"}, true},
        {"admin:Url#11@x@" + there + "/v3", {"Url#11", "11@x"}, true},
        {"john@example.com:Url/12@" + there + "/v3", {"john", "example.com", "Url/12"}, true},
        {"https://john@example.com:Url?13@" + nowhere + "/v3", {"john", "example.com", "Url?13"}, true},
        {"admin:Url14://x@" + there + "/v3", {"Url14"}},
        {"admin:Url15://x@" + nowhere + "/v3", {"Url15"}},
        {"admin:Url16?a://x@" + there + "/v3", {"Url16", "?a:"}},
        {"http://admin:Url17#b://x@" + nowhere + "/v3", {"Url17", "#b:"}},
        {"https://admin:Url/18c://x@" + there + "/v3", {"Url/18", "/18c:"}},
    };
    tqtest::ScopedConfig debug{{"nOpenStackDebugEnabled", "1"}};  // dumps at level 0
    int connects = 0, failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        tqtest::LogCapture log;  // captures every level
        TQOpenStackSDKWrapper facade;
        ASSERT_TRUE(facade.Init());
        const bool connected = facade.Connect(c.url, tqtest::FakeCloud::kUser, tqtest::FakeCloud::kPassword);
        ++(connected ? connects : failures);
        EXPECT_TRUE(log.Contains(connected ? "[OPENSTACK WRAPPER] Keystone connected to ["
                                           : "[OPENSTACK WRAPPER] Keystone failed to connect ["))
            << log.Text();
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(log.Text().find(secret), std::string::npos) << log.Text();
            EXPECT_EQ(facade.GetLastErrorMsg().find(secret), std::string::npos) << facade.GetLastErrorMsg();
        }
        EXPECT_EQ(facade.GetLastErrorMsg().find("percent-encode the user information") != std::string::npos, c.refused)
            << facade.GetLastErrorMsg();
        EXPECT_TRUE(!c.refused || !log.Contains("request to")) << log.Text();
    }
    // Both ends were seen: the lines of a connect and of a failure.
    EXPECT_GT(connects, 0);
    EXPECT_GT(failures, 0);
}

}  // namespace
