#include "images/glanceQueries.h"

#include <algorithm>

using namespace OpenStackSDKWrapper;

namespace {

// The name marker of backup snapshot images, which lists leave out unless
// asked for them; an instance backup's image holds it when its reference does.
const char* const kBackupImageMarker = "_KV_BACKUP_";

}  // namespace

TQGlanceQueries::TQGlanceQueries(TQOpenStackErrorState* state, TQGlanceConnection* connection, TQGlanceParser* parser)
    : TQOpenStackQueries(state, connection, parser), glanceConnection(connection), glanceParser(parser) {}

std::string TQGlanceQueries::ImagePath(const std::string& id) {
    return "/v2/images/" + glanceConnection->UrlEncode(id);
}

std::string TQGlanceQueries::ListPath(const std::string& name) {
    std::string path = "/v2/images";
    if (!name.empty())
        glanceConnection->appendQueryStringArgument(path, "name=%s", glanceConnection->UrlEncode(name).c_str());
    return path;
}

bool TQGlanceQueries::GetImageInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                   const std::string& id, SImageInfoLib& image, const std::string& owner) {
    imageReadStatus = -1;
    if (id.empty() && name.empty()) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : image name or id, both can't be empty for tenant [%s]", tenant.c_str());
        return false;
    }
    if (id.empty()) {
        std::vector<SImageInfoLib> found;
        const std::string path = ListPath(name);
        // Another project's public image of that name may come first (the
        // newest does): the owner's own is looked for on every page.
        bool read = owner.empty() ? GetListFromLink(tenant, region, path, "images", found)
                                  : GetPagedListFromLink(tenant, region, path, "images", found);
        imageReadStatus = glanceConnection->LastAttemptStatus();
        if (!read || found.empty()) return false;
        auto own = std::find_if(found.begin(), found.end(), [&](const SImageInfoLib& candidate) {
            return !owner.empty() && !candidate.id.empty() && candidate.owner == owner;
        });
        const SImageInfoLib& chosen = own != found.end() ? *own : found.front();
        // An element whose conversion failed is kept in a list, but it is no image.
        if (chosen.id.empty()) {
            logger.Error(TQ_ORIGIN, "[GLANCE] : The first image the answer to [%s] holds has no id or name",
                         path.c_str());
            SetErrorWithoutStatus("The first image the answer to [" + path + "] holds has no id or name");
            return false;
        }
        image = chosen;
    } else {
        bool read = GetObjectFromLink(tenant, region, ImagePath(id), "", image);
        imageReadStatus = glanceConnection->LastAttemptStatus();
        if (!read) return false;
    }

    // The image's own id: a lookup by name has no id argument to copy.
    image.imageId = image.id;
    image.queryTenant = tenant;
    image.region = region;

    if (!image.baseImageRef.empty()) {
        // A base image deleted since (404) must not fail the read, nor pass
        // later for the reason of this call's own failures.
        KeepingError([&] {
            std::string basePath = ImagePath(image.baseImageRef);
            SImageInfoLib base;
            if (!GetObjectFromLink(tenant, region, basePath, "", base)) {
                logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to get base image from url [%s]", basePath.c_str());
            } else {
                image.baseImageName = base.name;
                logger.Debug(TQ_ORIGIN, "[GLANCE] : Base image name of image [%s]: [%s]", image.id.c_str(),
                             image.baseImageName.c_str());
            }
        });
    }
    if (image.bdmV2) {
        logger.Debug(TQ_ORIGIN, "[GLANCE] : Block mapping detail of image [%s]: [%s]", image.id.c_str(),
                     image.blockDeviceMapping.c_str());
        logger.Debug(TQ_ORIGIN, "[GLANCE] : BDM Array has %ld snapshots",
                     static_cast<long>(image.blockDeviceMappingList.size()));
    }
    return true;
}

bool TQGlanceQueries::GetImageInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                                       std::vector<SImageInfoLib>& images, uint64_t flags) {
    return GetImageInfoListFromLink(tenant, region, ListPath(name), images, flags);
}

bool TQGlanceQueries::GetImageInfoListFromLink(const std::string& tenant, const std::string& region,
                                               const std::string& firstPath, std::vector<SImageInfoLib>& images,
                                               uint64_t flags) {
    const std::size_t before = images.size();
    if (!GetPagedListFromLink(tenant, region, firstPath, "images", images)) return false;
    const bool keepBackups = (flags & kIncludeBackupImages) != 0;
    auto dropped = [&](const SImageInfoLib& image) {
        bool backup = image.imageType == "snapshot" && image.name.find(kBackupImageMarker) != std::string::npos;
        // Volume-backed snapshots hold no data of their own, and an image
        // without formats cannot be booted or restored from.
        bool unusable = image.bdmV2 || image.containerFormat.empty() || image.diskFormat.empty();
        return (backup && !keepBackups) || unusable;
    };
    const auto read = images.begin() + static_cast<std::ptrdiff_t>(before);
    images.erase(std::remove_if(read, images.end(), dropped), images.end());
    _Stamp(tenant, region, images, before);
    return true;
}

bool TQGlanceQueries::GetEveryImage(const std::string& tenant, const std::string& region,
                                    std::vector<SImageInfoLib>& images) {
    const std::size_t before = images.size();
    if (!GetPagedListFromLink(tenant, region, ListPath(""), "images", images)) return false;
    _Stamp(tenant, region, images, before);
    return true;
}

void TQGlanceQueries::_Stamp(const std::string& tenant, const std::string& region, std::vector<SImageInfoLib>& images,
                             std::size_t from) {
    for (auto image = images.begin() + static_cast<std::ptrdiff_t>(from); image != images.end(); ++image) {
        image->queryTenant = tenant;
        image->region = region;
    }
}
