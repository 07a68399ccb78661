// What a backup host does with an image, from start to end: it finds the
// image by its GUID alone, backs it up (its saved configuration and its
// data, checked against the image's checksum), restores it as a new image,
// and cleans up.
//
//   example_imageRestore <identity-url> <user> [image-guid]
//
// The password comes from the environment (OS_PASSWORD), so that it stays
// out of the process list. Without a GUID the program first uploads a small
// sample image to play the backed-up one, and removes it again at the end.
// An identity and an image service are all it needs: the README's "Try it"
// starts both on loopback.
//
// The library hands the host a URL and a header line; the data itself goes
// through the host's own HTTP client, here libcurl, and the checksum through
// the host's own MD5, here OpenSSL's.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "facade/openstackWrapper.h"

using OpenStackSDKWrapper::SImageInfoLib;

namespace {

// ---- the host's side of an image's data -------------------------------------

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// GET (download) or PUT (upload) of the data at `url`, sent with the header
// line that the library gave for it.
bool Transfer(bool upload, const std::string& url, const std::string& header, std::string& data) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_slist* headers = curl_slist_append(nullptr, header.c_str());
    if (upload) headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // the header holds a token: it goes nowhere else
    if (upload) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    }
    long status = 0;
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status < 200 || status > 299) {
        std::fprintf(stderr, "%s %s: %s, HTTP %ld\n", upload ? "PUT" : "GET", url.c_str(), curl_easy_strerror(result),
                     status);
        return false;
    }
    if (!upload) data = std::move(answer);
    return true;
}

// The image service's "checksum": the MD5 of the data, in hex.
std::string Md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr)) return "";
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// ---- the library's side -----------------------------------------------------

int Failed(TQOpenStackSDKWrapper& cloud, const char* step) {
    std::fprintf(stderr, "%s failed (%lld): %s\n", step, static_cast<long long>(cloud.GetLastErrorCode()),
                 cloud.GetLastErrorMsg().c_str());
    return 1;
}

// Uploads `data` to the image's data URL: the image's URL + "/file".
bool Upload(TQOpenStackSDKWrapper& cloud, const std::string& tenant, const std::string& region,
            const std::string& imageId, std::string data) {
    std::string url, header;
    return cloud.GetImageUrlAndHeader(tenant, region, imageId, url, header) &&
           Transfer(true, url + "/file", header, data);
}

// The image once its data is in: the service makes it "active".
bool WaitActive(TQOpenStackSDKWrapper& cloud, const std::string& tenant, const std::string& region,
                const std::string& imageId, SImageInfoLib& image) {
    for (int look = 0; look < 60; ++look) {
        if (!cloud.GetImageInfo(tenant, region, "", imageId, image)) return false;
        if (image.status == "active") return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::fprintf(stderr, "image [%s] is still [%s]\n", imageId.c_str(), image.status.c_str());
    return false;
}

// A sample image with 1 MiB of data, in the user's first project and region.
bool MakeSample(TQOpenStackSDKWrapper& cloud, std::string& guid) {
    std::vector<OpenStackSDKWrapper::STenantInfoLib> projects;
    std::vector<OpenStackSDKWrapper::SRegionInfoLib> regions;
    if (!cloud.GetTenantInfoList(projects, 0) || projects.empty()) return false;
    const std::string tenant = projects.front().name;
    if (!cloud.GetRegionInfoList(tenant, regions, 0) || regions.empty()) return false;
    const std::string region = regions.front().name;

    SImageInfoLib sample;
    sample.name = "tq-example-sample-" + std::to_string(::getpid());
    // A configuration as a backup saves it; the id is the (here made-up) image it was saved from.
    sample.config = R"({"id":"00000000-0000-4000-8000-000000000000","name":")" + sample.name +
                    R"(","disk_format":"raw","container_format":"bare","visibility":"private","tq_example":"yes"})";
    SImageInfoLib image;
    if (!cloud.CreateImage(tenant, region, sample, image)) return false;
    guid = image.id;
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    SImageInfoLib active;
    if (!Upload(cloud, tenant, region, guid, data) || !WaitActive(cloud, tenant, region, guid, active)) return false;
    std::printf("sample image [%s] with %zu bytes in [%s][%s]\n", guid.c_str(), data.size(), tenant.c_str(),
                region.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <identity-url> <user> [image-guid]   (password in OS_PASSWORD)\n", argv[0]);
        return 2;
    }
    const char* password = std::getenv("OS_PASSWORD");
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // 1. Connect: one facade object, initialised, then connected.
    TQOpenStackSDKWrapper cloud;
    if (!cloud.Init()) return Failed(cloud, "Init");
    if (!cloud.Connect(argv[1], argv[2], password ? password : "")) return Failed(cloud, "Connect");
    std::printf("connected to %s\n", argv[1]);

    std::string guid = argc > 3 ? argv[3] : "";
    const bool sample = guid.empty();
    if (sample && !MakeSample(cloud, guid)) return Failed(cloud, "the sample image");

    // 2. Find the image by its GUID alone: the library scans the user's
    //    projects and regions, and remembers where it found it.
    std::string tenant, region;
    SImageInfoLib image;
    if (!cloud.SearchImage(guid, tenant, region, image)) return Failed(cloud, "SearchImage");
    std::printf("image [%s][%s] is in [%s][%s], %llu bytes, checksum %s\n", image.name.c_str(), image.id.c_str(),
                tenant.c_str(), region.c_str(), static_cast<unsigned long long>(image.size), image.checksum.c_str());

    // 3. Back it up: the saved configuration, then the data. The URL names
    //    the image; its data is at the URL + "/file", sent with the header.
    std::string config, url, header, data;
    if (!cloud.GetImageConfig(tenant, region, image.id, config)) return Failed(cloud, "GetImageConfig");
    if (!cloud.GetImageUrlAndHeader(tenant, region, image.id, url, header))
        return Failed(cloud, "GetImageUrlAndHeader");
    if (!Transfer(false, url + "/file", header, data)) return 1;
    const std::string checksum = Md5Hex(data);
    std::printf("downloaded %zu bytes from %s/file, checksum %s\n", data.size(), url.c_str(), checksum.c_str());
    if (checksum != image.checksum) {
        std::fprintf(stderr, "the data does not match the image's checksum [%s]\n", image.checksum.c_str());
        return 1;
    }

    // 4. Restore it as a new image from the saved configuration, then its data.
    SImageInfoLib base;
    base.name = image.name + "-restored";
    base.config = config;
    SImageInfoLib restored, active;
    if (!cloud.CreateImage(tenant, region, base, restored)) return Failed(cloud, "CreateImage");
    int rc = 0;
    if (!Upload(cloud, tenant, region, restored.id, data) || !WaitActive(cloud, tenant, region, restored.id, active)) {
        rc = Failed(cloud, "the restore of the data");
    } else if (active.checksum != image.checksum) {
        std::fprintf(stderr, "the restored image's checksum [%s] differs\n", active.checksum.c_str());
        rc = 1;
    } else {
        std::printf("restored as image [%s][%s], checksum %s\n", active.name.c_str(), active.id.c_str(),
                    active.checksum.c_str());
    }

    // 5. Clean up what this program made. A protected image (the old one
    //    was) refuses deletion and stays.
    if (!cloud.DeleteImage(tenant, region, restored.id)) rc = Failed(cloud, "DeleteImage of the restored image");
    if (sample && !cloud.DeleteImage(tenant, region, image.id)) rc = Failed(cloud, "DeleteImage of the sample");
    if (rc == 0) std::printf("done\n");
    curl_global_cleanup();
    return rc;
}
