// Reads of the image client (image API v2): one image by id or by name, with
// the name of its base image, and the whole image list page by page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/openstackQueries.h"
#include "images/glanceConnection.h"
#include "images/glanceParser.h"

class TQGlanceQueries : public TQOpenStackQueries {
public:
    TQGlanceQueries(TQOpenStackErrorState* state, TQGlanceConnection* connection, TQGlanceParser* parser);

    // The detail-mask flag that keeps the library's own backup snapshots in image lists.
    static constexpr uint64_t kIncludeBackupImages = OpenStackSDKWrapper::DETAIL_INCLUDE_BACKUP_IMAGES;

    // By id when one is given, else the first image with that name; with an
    // `owner` (a project id), the first of that name it owns when it owns
    // one, from every page of the list.
    bool GetImageInfo(const std::string& tenant, const std::string& region, const std::string& name,
                      const std::string& id, OpenStackSDKWrapper::SImageInfoLib& image, const std::string& owner = "");
    // Every image (of that name, when one is given) that a backup can use,
    // appended to `images`; follows the service's "next" links. A page that
    // fails fails the list and appends none.
    bool GetImageInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                          std::vector<OpenStackSDKWrapper::SImageInfoLib>& images, uint64_t flags);
    // Every image the service lists, whatever its flags and formats: what a
    // removal must see, the compute service's images of volume-backed
    // instances (no formats, "bdm_v2") among them.
    bool GetEveryImage(const std::string& tenant, const std::string& region,
                       std::vector<OpenStackSDKWrapper::SImageInfoLib>& images);
    // The same from a given first page (a list path with its query).
    bool GetImageInfoListFromLink(const std::string& tenant, const std::string& region, const std::string& firstPath,
                                  std::vector<OpenStackSDKWrapper::SImageInfoLib>& images, uint64_t flags);

    // The HTTP status of the image read that GetImageInfo made last (not of
    // its base image read): 404 means the image is gone; -1 when the call
    // sent no request. Waits for a deletion decide from this alone.
    long LastImageReadStatus() const { return imageReadStatus; }

    // "/v2/images/<id>", the id escaped.
    std::string ImagePath(const std::string& id);
    // "/v2/images", with the name filter when a name is given.
    std::string ListPath(const std::string& name);

protected:
    // Gives the images from position `from` on the project and region they were listed for.
    static void _Stamp(const std::string& tenant, const std::string& region,
                       std::vector<OpenStackSDKWrapper::SImageInfoLib>& images, std::size_t from);

    TQGlanceConnection* glanceConnection;
    TQGlanceParser* glanceParser;
    long imageReadStatus = -1;
};
