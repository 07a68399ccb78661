// No password or token reaches a log line, at any level, through a whole
// session: connect, requests, a token revoked and renewed, a failed connect.
#include <gtest/gtest.h>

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

}  // namespace
