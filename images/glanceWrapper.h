// The face of the image client towards the facade. Log lines carry the
// prefix "[GLANCE] : ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/openstackServiceWrapper.h"
#include "images/glanceOperation.h"

class TQGlanceWrapper
    : public TQOpenStackServiceWrapper<TQGlanceConnection, TQGlanceParser, TQGlanceQueries, TQGlanceOperation> {
public:
    explicit TQGlanceWrapper(TQOpenStackErrorState* state);
    ~TQGlanceWrapper() override;

    // By id, or else by name: the first image of that name, or with an
    // `owner` (a project id) the first of them it owns, when it owns one.
    bool GetImageInfo(const std::string& tenant, const std::string& region, const std::string& name,
                      const std::string& id, OpenStackSDKWrapper::SImageInfoLib& image, const std::string& owner = "");
    bool GetImageInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                          std::vector<OpenStackSDKWrapper::SImageInfoLib>& images, uint64_t flags);
    // Every image listed, whatever its flags and formats (see TQGlanceQueries).
    bool GetEveryImage(const std::string& tenant, const std::string& region,
                       std::vector<OpenStackSDKWrapper::SImageInfoLib>& images);
    // The image exactly as the service answers for it.
    bool GetImageConfig(const std::string& tenant, const std::string& region, const std::string& id, std::string& text);
    bool GetImageInfoFromConfig(const std::string& text, OpenStackSDKWrapper::SImageInfoLib& image);

    // A new image from a saved one: `base.config` is the saved image, `base.name`
    // the name wanted; its custom properties are copied onto the new image.
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SImageInfoLib& base, OpenStackSDKWrapper::SImageInfoLib& image);
    // Not offered by this client: always false.
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SVolumeInfoLib& volume, OpenStackSDKWrapper::SImageInfoLib& image);
    bool CreateImage(const std::string& tenant, const std::string& region, const std::string& first,
                     const std::string& second, OpenStackSDKWrapper::SImageInfoLib& image);
    bool DeleteImage(const std::string& tenant, const std::string& region, const std::string& id);
    // Waits through "queued" and "saving" for "active".
    bool PollingForImageAvailability(const std::string& tenant, const std::string& region,
                                     OpenStackSDKWrapper::SImageInfoLib& image);

    // Adds to `image` the properties of `source` that it lacks, except those
    // that the service or the image's own data own.
    bool UpdateImageCustomProperties(const std::string& tenant, const std::string& region,
                                     const OpenStackSDKWrapper::SImageInfoLib& source,
                                     OpenStackSDKWrapper::SImageInfoLib& image);
    bool IsImagePropertyReadOnly(const std::string& key);
    bool IsImageProtected(const std::string& tenant, const std::string& region, const std::string& id,
                          bool& isProtected);

    static const char* const readOnlyImagePropArr[];

protected:
    // Creates the image; a user refused a public image gets a private one
    // and `warning` says so.
    bool _CreateImage(const std::string& tenant, const std::string& region, OpenStackSDKWrapper::SImageInfoLib& source,
                      OpenStackSDKWrapper::SImageInfoLib& image, std::string& warning);
    // Properties that a copy must leave out besides the read-only ones.
    static bool _IsImagePropertyNeverCopied(const std::string& key);
};
