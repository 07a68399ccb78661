// The identity URL as users write it, and the error texts the services send,
// against the real Keystone and Glance of scripts/interop; skipped without them.
#include <gtest/gtest.h>

#include <string>

#include "identity/keystoneConnection.h"
#include "identity/keystoneWrapper.h"
#include "images/glanceWrapper.h"
#include "tests/interop/realCloud.h"

namespace {

using tqinterop::Env;

class KeystoneAccess : public TQKeystoneWrapper {
public:
    using TQKeystoneWrapper::TQKeystoneWrapper;
    std::string ConnectedUrl() const { return connection->GetUrl(); }
};

class RealServices : public ::testing::Test {
protected:
    void SetUp() override {
        url = Env("TQ_INTEROP_IDENTITY_URL");
        if (url.empty()) GTEST_SKIP() << "no real Keystone and Glance (run scripts/interop)";
        user = Env("TQ_INTEROP_USER");
        password = Env("TQ_INTEROP_PASSWORD");
        ASSERT_EQ(url.substr(url.size() - 3), "/v3") << url;
        base = url.substr(0, url.size() - 3);
    }
    std::string url, base, user, password;
};

// Keystone answers "/v3//auth/tokens" with a redirect and "/V3/auth/tokens"
// with 404: each form must reach "/v3/auth/tokens".
TEST_F(RealServices, IdentityUrlFormsThatUsersWriteConnect) {
    const std::string forms[] = {url + "/", url + "//", "  " + url + "\t", base + "/V3", base + "/", base};
    for (const std::string& form : forms) {
        SCOPED_TRACE("[" + form + "]");
        TQOpenStackErrorState state;
        KeystoneAccess keystone(&state);
        ASSERT_TRUE(keystone.Init());
        EXPECT_TRUE(keystone.Connect(form, user, password)) << state.code << " " << state.message;
        EXPECT_EQ(keystone.ConnectedUrl(), url);
    }
}

// Without a scheme, https comes first. Keystone's uwsgi http socket answers
// the TLS handshake with nothing and closes it after its read time-out; its
// version document, asked for in clear without a credential, shows a plain
// http Keystone, and the password follows over http.
TEST_F(RealServices, UrlWithoutSchemeToAPlainHttpKeystoneThatClosesTheHandshakeConnectsOverHttp) {
    TQOpenStackErrorState state;
    KeystoneAccess keystone(&state);
    ASSERT_TRUE(keystone.Init());
    EXPECT_TRUE(keystone.Connect(url.substr(std::string("http://").size()), user, password))
        << state.code << " " << state.message;
    EXPECT_EQ(keystone.ConnectedUrl(), url);
}

// The image service answers errors in HTML unless JSON alone is accepted;
// either way the caller reads plain text.
TEST_F(RealServices, ImageServiceErrorsArePlainText) {
    if (!tqinterop::Serves({"glance"})) GTEST_SKIP() << "no real Glance (run scripts/interop)";
    TQOpenStackErrorState state;
    TQKeystoneWrapper keystone(&state);
    ASSERT_TRUE(keystone.Init());
    ASSERT_TRUE(keystone.Connect(url, user, password)) << state.message;
    TQGlanceWrapper glance(&state);
    glance.Init(&keystone);
    ASSERT_TRUE(glance.Connect());

    OpenStackSDKWrapper::SImageInfoLib image;
    const std::string missing = "00000000-0000-4000-8000-000000000000";
    EXPECT_FALSE(glance.GetImageInfo(Env("TQ_INTEROP_PROJECT"), Env("TQ_INTEROP_REGION"), "", missing, image));
    EXPECT_EQ(state.code, 404);
    EXPECT_FALSE(state.message.empty());
    EXPECT_EQ(state.message.str().find_first_of("<>{}"), std::string::npos) << state.message;
    EXPECT_EQ(state.message.find('\n'), std::string::npos) << state.message;
}

}  // namespace
