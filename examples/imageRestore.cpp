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

// Every false of the library leaves that call's reason to read.
bool Failed(TQOpenStackSDKWrapper& cloud, const char* step) {
    std::fprintf(stderr, "%s failed (%lld): %s\n", step, static_cast<long long>(cloud.GetLastErrorCode()),
                 cloud.GetLastErrorMsg().c_str());
    return false;
}

// Puts the data into an image that has none yet, at the image's URL +
// "/file", and waits until the service has made the image "active" with
// the data's checksum.
bool PutData(TQOpenStackSDKWrapper& cloud, const char* what, const std::string& tenant, const std::string& region,
             const std::string& imageId, std::string data, const std::string& checksum) {
    std::string url, header;
    if (!cloud.GetImageUrlAndHeader(tenant, region, imageId, url, header)) return Failed(cloud, "GetImageUrlAndHeader");
    if (!Transfer(true, url + "/file", header, data)) return false;
    SImageInfoLib image;
    for (int look = 0; look < 60 && image.status != "active"; ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!cloud.GetImageInfo(tenant, region, "", imageId, image)) return Failed(cloud, "GetImageInfo");
    }
    if (image.status != "active" || image.checksum != checksum) {
        std::fprintf(stderr, "image [%s] is [%s] with checksum [%s], not active with [%s]\n", imageId.c_str(),
                     image.status.c_str(), image.checksum.c_str(), checksum.c_str());
        return false;
    }
    std::printf("%s image [%s][%s] in [%s][%s] holds %zu bytes, checksum %s\n", what, image.name.c_str(),
                imageId.c_str(), tenant.c_str(), region.c_str(), data.size(), checksum.c_str());
    return true;
}

// An image this program made, to be removed at the end.
struct Made {
    std::string tenant, region, id;
};

// Removes an image this program made. A protected one (the restore of a
// protected image is protected too) would refuse: it stays.
bool Remove(TQOpenStackSDKWrapper& cloud, const Made& image, bool isProtected) {
    if (image.id.empty()) return true;
    if (isProtected) {
        std::printf("image [%s] is protected and stays\n", image.id.c_str());
        return true;
    }
    return cloud.DeleteImage(image.tenant, image.region, image.id) || Failed(cloud, "DeleteImage");
}

// A sample image with 1 MiB of data, in the user's first project and region.
bool MakeSample(TQOpenStackSDKWrapper& cloud, Made& sample) {
    std::vector<OpenStackSDKWrapper::STenantInfoLib> projects;
    std::vector<OpenStackSDKWrapper::SRegionInfoLib> regions;
    if (!cloud.GetTenantInfoList(projects, 0) || projects.empty()) return Failed(cloud, "GetTenantInfoList");
    sample.tenant = projects.front().name;
    if (!cloud.GetRegionInfoList(sample.tenant, regions, 0) || regions.empty())
        return Failed(cloud, "GetRegionInfoList");
    sample.region = regions.front().name;

    SImageInfoLib base, image;
    base.name = "tq-example-sample-" + std::to_string(::getpid());
    // A configuration as a backup saves it; the id is the (here made-up) image it was saved from.
    base.config = R"({"id":"00000000-0000-4000-8000-000000000000","name":")" + base.name +
                  R"(","disk_format":"raw","container_format":"bare","visibility":"private","tq_example":"yes"})";
    const bool created = cloud.CreateImage(sample.tenant, sample.region, base, image);
    sample.id = image.id;  // a CreateImage that failed after making the image names it too
    if (!created) return Failed(cloud, "CreateImage");
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    return PutData(cloud, "sample", sample.tenant, sample.region, sample.id, data, Md5Hex(data));
}

// Steps 2 to 5 for the image with this GUID.
bool BackUpAndRestore(TQOpenStackSDKWrapper& cloud, const std::string& guid) {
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
    if (!Transfer(false, url + "/file", header, data)) return false;
    const std::string checksum = Md5Hex(data);
    std::printf("downloaded %zu bytes from %s/file, checksum %s\n", data.size(), url.c_str(), checksum.c_str());
    if (checksum != image.checksum) {
        std::fprintf(stderr, "the data does not match the image's checksum [%s]\n", image.checksum.c_str());
        return false;
    }

    // 4. Restore it as a new image from the saved configuration, then its data.
    SImageInfoLib base, restored;
    base.name = image.name + "-restored";
    base.config = config;
    const bool ok = cloud.CreateImage(tenant, region, base, restored)
                        ? PutData(cloud, "restored", tenant, region, restored.id, data, image.checksum)
                        : Failed(cloud, "CreateImage");

    // 5. Clean up the restored image, whatever happened to it.
    return Remove(cloud, Made{tenant, region, restored.id}, restored.isProtected) && ok;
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
    if (!cloud.Init() || !cloud.Connect(argv[1], argv[2], password ? password : "")) {
        Failed(cloud, "Connect");
        return 1;
    }
    std::printf("connected to %s\n", argv[1]);

    // Without a GUID a sample image plays the backed-up one; it goes again
    // at the end, whatever happened in between.
    Made sample;
    std::string guid = argc > 3 ? argv[3] : "";
    bool ok = !guid.empty() || MakeSample(cloud, sample);
    if (guid.empty()) guid = sample.id;
    ok = ok && BackUpAndRestore(cloud, guid);
    ok = Remove(cloud, sample, false) && ok;

    curl_global_cleanup();
    if (ok) std::printf("done\n");
    return ok ? 0 : 1;
}
