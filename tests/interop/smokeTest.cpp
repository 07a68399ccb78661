// The interop environment itself: a real Keystone issues a project token
// through our HTTP client, and its catalog is one the library can use.
#include <gtest/gtest.h>

#include <string>

#include "platform/fxString.h"
#include "platform/jsonSpirit.h"
#include "platform/tqJson.h"
#include "platform/tqLibCurl.h"
#include "tests/interop/realCloud.h"

namespace {

using tqinterop::Env;

std::string JsonText(const std::string& text) {
    wmValue value(FXString::ToWstring(text));
    return TqJson::Serialize(value);
}

TEST(InteropSmoke, PasswordTokenCarriesALocalhostCatalog) {
    const std::string identityUrl = Env("TQ_INTEROP_IDENTITY_URL");
    if (identityUrl.empty()) GTEST_SKIP() << "TQ_INTEROP_IDENTITY_URL is not set (run scripts/interop)";

    const std::string body = R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"name":)" +
                             JsonText(Env("TQ_INTEROP_USER")) + R"(,"domain":{"id":"default"},"password":)" +
                             JsonText(Env("TQ_INTEROP_PASSWORD")) + R"(}}},"scope":{"project":{"name":)" +
                             JsonText(Env("TQ_INTEROP_PROJECT")) + R"(,"domain":{"id":"default"}}}}})";

    TQLibCurl curl;
    ASSERT_TRUE(curl.TQLibCurlInit("Content-Type: application/json", true, true));
    curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, "Accept: application/json");
    const bool sent =
        curl.TQLibCurlSendHttpReq(HTTP_REQ_POST, identityUrl + "/auth/tokens", body.data(), body.size(), false);
    ASSERT_EQ(curl.GetHttpErrorCode(), 201) << curl.GetTransportError();
    EXPECT_TRUE(sent);

    // "X-Subject-Token: gAAAA..." (the whole line); only its length is shown.
    const std::string tokenLine = curl.GetHttpResponseHeader("X-Subject-Token:");
    const std::size_t colon = tokenLine.find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_GT(FXString::Trimmed(tokenLine.substr(colon + 1)).size(), 20u)
        << "header of " << tokenLine.size() << " characters";

    std::size_t length = 0;
    const char* data = curl.GetHttpResponse(length);
    ASSERT_NE(data, nullptr);
    wmObject answer;
    ASSERT_TRUE(TqJson::Unserialize(std::string(data, length), answer));
    const wmObject* token = TqJson::FindObject(answer, "token");
    ASSERT_NE(token, nullptr);
    const wmArray* catalog = TqJson::FindArray(*token, "catalog");
    ASSERT_NE(catalog, nullptr);

    const std::string region = Env("TQ_INTEROP_REGION");
    const std::string imageUrl = Env("TQ_INTEROP_IMAGE_URL");
    int imageEndpoints = 0;
    for (const wmValue& service : *catalog) {
        if (service.type() != json_spirit::obj_type) continue;
        const std::string type = TqJson::GetStringValue(service.get_obj(), "type");
        const wmArray* endpoints = TqJson::FindArray(service.get_obj(), "endpoints");
        if (!endpoints) continue;
        for (const wmValue& endpoint : *endpoints) {
            if (endpoint.type() != json_spirit::obj_type) continue;
            const std::string url = TqJson::GetStringValue(endpoint.get_obj(), "url");
            // Endpoint selection refuses numeric loopback URLs.
            EXPECT_EQ(url.find("127.0.0.1"), std::string::npos) << type << " " << url;
            if (type != "image") continue;
            EXPECT_EQ(url.rfind("http://localhost:", 0), 0u) << url;
            EXPECT_EQ(url, imageUrl);
            EXPECT_EQ(TqJson::GetStringValue(endpoint.get_obj(), "region_id"), region);
            ++imageEndpoints;
        }
    }
    EXPECT_EQ(imageEndpoints, 3) << "public, internal and admin image endpoints";
}

}  // namespace
