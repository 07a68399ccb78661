// Writes and waits of the image client: create an image record, add or
// replace properties with a JSON patch, delete an image and wait for it to
// go, wait for an image to reach a status.
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackOperations.h"
#include "images/glanceQueries.h"

class TQGlanceOperation : public TQOpenStackOperations {
public:
    TQGlanceOperation(TQOpenStackErrorState* state, TQGlanceConnection* connection, TQGlanceParser* parser,
                      TQGlanceQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

    // Creates an image from the fields of `source` and reads it back into `image`.
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SImageInfoLib& source, OpenStackSDKWrapper::SImageInfoLib& image);
    // Not offered by this client: always false.
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SVolumeInfoLib& volume, OpenStackSDKWrapper::SImageInfoLib& image);
    bool CreateImage(const std::string& tenant, const std::string& region, const std::string& first,
                     const std::string& second, OpenStackSDKWrapper::SImageInfoLib& image);

    // The HTTP status of the POST of the last CreateImage; -1 when none was sent.
    long LastCreateStatus() const { return createStatus; }

    bool AddImageMetadata(const std::string& tenant, const std::string& region, const std::string& imageId,
                          const std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& properties);
    bool ReplaceImageMetadata(const std::string& tenant, const std::string& region, const std::string& imageId,
                              const std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& properties);
    // One JSON-patch request with `op` ("add" or "replace") for every property.
    bool UpdateImage(const std::string& tenant, const std::string& region, const std::string& imageId,
                     const std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& properties, const std::string& op);

    // Sets the image's "protected" flag (a JSON-patch "replace" of it).
    bool SetImageProtected(const std::string& tenant, const std::string& region, const std::string& imageId,
                           bool isProtected);

    // True once the image is gone, also when it was gone before.
    bool DeleteImage(const std::string& tenant, const std::string& region, const std::string& imageId);

    // Reads the image into `image` until its status is successStatus, waiting
    // while it is one of waitStatuses (empty ones count for none).
    bool PollingForImageAvailability(const std::string& tenant, const std::string& region,
                                     OpenStackSDKWrapper::SImageInfoLib& image, const std::string& successStatus,
                                     const std::vector<std::string>& waitStatuses);

    // The request bodies, as sent.
    static std::string CreateBody(const OpenStackSDKWrapper::SImageInfoLib& source);
    static std::string PatchBody(const std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& properties,
                                 const std::string& op);
    // A property name as one JSON-pointer token.
    static std::string PointerToken(const std::string& key);

protected:
    TQGlanceConnection* glanceConnection;
    TQGlanceParser* glanceParser;
    TQGlanceQueries* glanceQueries;
    long createStatus = -1;
};
