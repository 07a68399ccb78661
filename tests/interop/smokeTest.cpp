// The interop environment itself: a real Keystone issues a project token
// through our HTTP client, and its catalog is one the library can use; a
// test's own set-up outlasts a passing fault of a service.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

// Only the services' own faults (500 to 504) are sent again, a bounded
// number of times, each retry said in a line; every other answer, a
// refusal or no answer at all, is taken at once. Needs no service.
TEST(InteropSetUp, AServiceFaultIsRetriedAFewTimesAndNothingElseIs) {
    const struct {
        std::vector<int> answers;  // status of each attempt; 0: no answer
        int sent;
        int status;
    } cases[] = {
        {{500, 202}, 2, 202},      {{503, 502, 201}, 3, 201}, {{500, 500, 500, 201}, 3, 500},
        {{504, 504, 504}, 3, 504}, {{400, 201}, 1, 400},      {{409, 201}, 1, 409},
        {{0, 201}, 1, 0},          {{505, 201}, 1, 505},      {{201}, 1, 201},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (int status : c.answers) trace += std::to_string(status) + " ";
        SCOPED_TRACE(trace);
        int sent = 0;
        std::ostringstream out;
        const tqinterop::Reply reply = tqinterop::RetryingServiceFaults(
            "POST compute/servers",
            [&] {
                tqinterop::Reply r;
                r.status = c.answers[static_cast<std::size_t>(sent++)];
                r.text = "PortNotFoundClient";
                return r;
            },
            out, 3, std::chrono::milliseconds(0));
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(reply.status, c.status);
        // One line per retry, naming the request and the answer.
        std::istringstream lines(out.str());
        int retries = 0;
        for (std::string line; std::getline(lines, line); ++retries) {
            EXPECT_EQ(line.rfind("[ RETRY    ] POST compute/servers answered 50", 0), 0u) << line;
            EXPECT_NE(line.find("(PortNotFoundClient): a fault of the service in the test's own set-up; attempt " +
                                std::to_string(retries + 2) + " of 3"),
                      std::string::npos)
                << line;
        }
        EXPECT_EQ(retries, c.sent - 1);
    }
}

}  // namespace
