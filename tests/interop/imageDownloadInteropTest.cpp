// The image URL and header that the facade hands a host, against a real
// Glance behind a real Keystone (both started by scripts/interop); skipped
// without them. The host moves the data with its own HTTP client: here
// plain libcurl, sending exactly the header line it was given.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <random>
#include <string>

#include "facade/openstackWrapper.h"
#include "platform/tqJson.h"
#include "tests/interop/realCloud.h"

namespace {

using tqinterop::Env;
using tqinterop::Md5Hex;

using OpenStackSDKWrapper::SImageInfoLib;

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One request as a host sends it: the URL and the one header line given.
long Send(const char* method, const std::string& url, const std::string& header, const std::string& body,
          std::string& answer) {
    CURL* curl = curl_easy_init();
    if (!curl) return -1;
    curl_slist* headers = curl_slist_append(nullptr, header.c_str());
    if (!body.empty()) headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    long status = -1;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return status;
}

class RealImageDownload : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tqinterop::Serves({"keystone", "glance"}))
            GTEST_SKIP() << "no real Keystone and Glance (run scripts/interop)";
        const std::string url = Env("TQ_INTEROP_IDENTITY_URL");
        tenant = Env("TQ_INTEROP_PROJECT");
        region = Env("TQ_INTEROP_REGION");
        ASSERT_TRUE(cloud.Init());
        ASSERT_TRUE(cloud.Connect(url, Env("TQ_INTEROP_USER"), Env("TQ_INTEROP_PASSWORD"))) << cloud.GetLastErrorMsg();
    }
    void TearDown() override {
        if (!created.empty()) cloud.DeleteImage(tenant, region, created);
    }

    TQOpenStackSDKWrapper cloud;
    std::string tenant, region, created;
};

TEST_F(RealImageDownload, TheDataIsAtTheUrlPlusFileWithTheHeaderGiven) {
    SImageInfoLib base, image;
    base.name = "tq-interop-download-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid());
    base.config = R"({"id":"00000000-0000-4000-8000-000000000000","name":")" + base.name +
                  R"(","disk_format":"raw","container_format":"bare","visibility":"private","tq_origin":"interop"})";
    ASSERT_TRUE(cloud.CreateImage(tenant, region, base, image)) << cloud.GetLastErrorMsg();
    created = image.id;
    // The record is read after the properties were added.
    wmObject config;
    ASSERT_TRUE(TqJson::Unserialize(image.config, config));
    EXPECT_EQ(TqJson::GetStringValue(config, "tq_origin"), "interop");

    // 3 MiB of bytes that no two runs share.
    std::mt19937 random(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(::getpid()));
    std::string data(3 << 20, '\0');
    for (char& c : data) c = static_cast<char>(random());

    std::string url, header, answer;
    ASSERT_TRUE(cloud.GetImageUrlAndHeader(tenant, region, image.id, url, header)) << cloud.GetLastErrorMsg();
    EXPECT_EQ(url.substr(url.size() - image.id.size() - 11), "/v2/images/" + image.id);
    ASSERT_EQ(header.rfind("X-Auth-Token:", 0), 0u);
    ASSERT_EQ(Send("PUT", url + "/file", header, data, answer), 204) << answer;

    SImageInfoLib uploaded;
    ASSERT_TRUE(cloud.GetImageInfo(tenant, region, "", image.id, uploaded)) << cloud.GetLastErrorMsg();
    EXPECT_EQ(uploaded.status, "active");
    EXPECT_EQ(uploaded.size, data.size());
    ASSERT_EQ(uploaded.checksum, Md5Hex(data.data(), data.size()));

    // A fresh URL and header, used exactly as given: the data is at URL + "/file".
    ASSERT_TRUE(cloud.GetImageUrlAndHeader(tenant, region, image.id, url, header)) << cloud.GetLastErrorMsg();
    std::string downloaded;
    ASSERT_EQ(Send("GET", url + "/file", header, "", downloaded), 200);
    EXPECT_EQ(downloaded.size(), data.size());
    EXPECT_EQ(Md5Hex(downloaded.data(), downloaded.size()), uploaded.checksum);

    // The URL itself names the image's record, not its data.
    std::string record;
    ASSERT_EQ(Send("GET", url, header, "", record), 200);
    wmObject shown;
    ASSERT_TRUE(TqJson::Unserialize(record, shown)) << record.substr(0, 200);
    EXPECT_EQ(TqJson::GetStringValue(shown, "id"), image.id);
}

}  // namespace
