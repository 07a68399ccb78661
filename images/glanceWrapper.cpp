/*
 * Passes image reads to the queries object, reads and creates images through the connection,
 * parser and operation objects of the base wrapper, and copies custom properties from a saved
 * image onto a new one. CreateImage runs its steps in a fixed order: parse the saved
 * configuration, create the image unprotected, copy the missing properties, and protect the image
 * last. If a step fails after the image exists, the image is deleted. The read-only table and
 * _IsImagePropertyNeverCopied together decide which properties are never copied.
 */
#include "images/glanceWrapper.h"

#include <set>

using namespace OpenStackSDKWrapper;

namespace {
// The poll settings handed to the base wrapper at construction and shared by every
// TQGlanceWrapper.
const TQPollSettings kGlancePollSettings = {"nGLANCEPOLLINTERVAL", 10000, "nGLANCERETRYCT", 360};
}

// The table ends with nullptr, and IsImagePropertyReadOnly walks it until it reaches that entry,
// so a new name must go before the nullptr.
const char* const TQGlanceWrapper::readOnlyImagePropArr[] = {
    "checksum",   "image_type", "user_id",     "image_state",      "image_location", "instance_uuid", "owner_id",
    "direct_url", "self",       "file",        "schema",           "locations",      "virtual_size",  "deleted",
    "deleted_at", "location",   "updated_at",  "created_at",       "image_id",       "image_name",    "size",
    "min_disk",   "min_ram",    "disk_format", "container_format", "os_hash_algo",   "os_hash_value", nullptr};

TQGlanceWrapper::TQGlanceWrapper(TQOpenStackErrorState* state)
    : TQOpenStackServiceWrapper(state, &kGlancePollSettings) {}

TQGlanceWrapper::~TQGlanceWrapper() = default;

bool TQGlanceWrapper::GetImageInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                   const std::string& id, SImageInfoLib& image, const std::string& owner) {
    return queries->GetImageInfo(tenant, region, name, id, image, owner);
}

bool TQGlanceWrapper::GetImageInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                                       std::vector<SImageInfoLib>& images, uint64_t flags) {
    return queries->GetImageInfoList(tenant, region, name, images, flags);
}

bool TQGlanceWrapper::GetEveryImage(const std::string& tenant, const std::string& region,
                                    std::vector<SImageInfoLib>& images) {
    return queries->GetEveryImage(tenant, region, images);
}

bool TQGlanceWrapper::GetImageConfig(const std::string& tenant, const std::string& region, const std::string& id,
                                     std::string& text) {
    // Returns the raw body of a GET on ImagePath(id), unparsed, so callers can save it and later
    // give it back to GetImageInfoFromConfig or CreateImage as `config`.
    return connection->GET(tenant, region, queries->ImagePath(id), text, true);
}

bool TQGlanceWrapper::GetImageInfoFromConfig(const std::string& text, SImageInfoLib& image) {
    return parser->ParseObject(text, image);
}

bool TQGlanceWrapper::CreateImage(const std::string& tenant, const std::string& region, const SImageInfoLib& base,
                                  SImageInfoLib& image) {
    // Every field of the new image comes from the saved configuration except the name, which
    // `base` gives; an unreadable configuration fails before anything is sent.
    SImageInfoLib source;
    if (!GetImageInfoFromConfig(base.config, source)) {
        Error(TQ_ORIGIN, "[GLANCE] : Saved configuration of image [%s] holds no image with id and name",
              base.name.c_str());
        return false;
    }
    source.name = base.name;
    // A protected image cannot be deleted: it is made protected only once
    // nothing can fail any more, so that a failure leaves no image behind.
    const bool protect = source.isProtected;
    source.isProtected = false;
    // Stays empty unless _CreateImage had to fall back to a private image; it is reported only
    // once every later step has succeeded.
    std::string warning;
    if (!_CreateImage(tenant, region, source, image, warning)) {
        Error(TQ_ORIGIN, "[GLANCE] : Failed to create %s image using config: [%s]", source.visibility.c_str(),
              source.config.c_str());
        return false;
    }
    // Each failure in this chain falls through to the deletion below, so the caller never gets
    // back a half-made image with its properties or protection missing.
    if (!UpdateImageCustomProperties(tenant, region, source, image)) {
        Error(TQ_ORIGIN, "[GLANCE] : Failed to update custome properties on image: [%s][%s]", image.name.c_str(),
              image.id.c_str());
    } else if (protect && !operation->SetImageProtected(tenant, region, image.id, true)) {
        Error(TQ_ORIGIN, "[GLANCE] : Failed to protect image: [%s][%s]", image.name.c_str(), image.id.c_str());
    } else {
        // The image was created unprotected, so the saved flag is written back only here, once
        // SetImageProtected has succeeded or protection was not wanted.
        image.isProtected = protect;
        Debug(TQ_ORIGIN, "[GLANCE] : Image [%s][%s] created successfully", image.name.c_str(), image.id.c_str());
        if (!warning.empty()) Error(TQ_ORIGIN, "[GLANCE] : WARNING: %s", warning.c_str());
        return true;
    }
    // The image already exists here, so it is deleted and false is returned even when the delete
    // succeeds; a failed delete is only logged.
    operation->KeepingError([&] {
        if (!operation->DeleteImage(tenant, region, image.id))
            Error(TQ_ORIGIN, "[GLANCE] : Failed to delete image after failure of add custom properties: [%s][%s]",
                  image.name.c_str(), image.id.c_str());
    });
    return false;
}

bool TQGlanceWrapper::_CreateImage(const std::string& tenant, const std::string& region, SImageInfoLib& source,
                                   SImageInfoLib& image, std::string& warning) {
    if (operation->CreateImage(tenant, region, source, image)) return true;
    // Only a create that the service itself refused may be sent again: after
    // a POST that succeeded the image exists, and a second one would be left over.
    if (operation->LastCreateStatus() == 403 && source.visibility == "public") {
        // For example, a saved public image refused with 403 is created again as private, and
        // `warning` is set. If that second create fails too, the result is false and the warning
        // goes unused.
        source.visibility = "private";
        warning =
            "Image has been created as private as user is not authorized to create public image. Authorized user "
            "need to make it public manually.";
        return operation->CreateImage(tenant, region, source, image);
    }
    return false;
}

bool TQGlanceWrapper::CreateImage(const std::string& tenant, const std::string& region, const SVolumeInfoLib& volume,
                                  SImageInfoLib& image) {
    return operation->CreateImage(tenant, region, volume, image);
}

bool TQGlanceWrapper::CreateImage(const std::string& tenant, const std::string& region, const std::string& first,
                                  const std::string& second, SImageInfoLib& image) {
    return operation->CreateImage(tenant, region, first, second, image);
}

bool TQGlanceWrapper::DeleteImage(const std::string& tenant, const std::string& region, const std::string& id) {
    return operation->DeleteImage(tenant, region, id);
}

bool TQGlanceWrapper::PollingForImageAvailability(const std::string& tenant, const std::string& region,
                                                  SImageInfoLib& image) {
    // The import workflow passes through "uploading" and "importing".
    return operation->PollingForImageAvailability(tenant, region, image, "active",
                                                  {"queued", "saving", "uploading", "importing"});
}

bool TQGlanceWrapper::UpdateImageCustomProperties(const std::string& tenant, const std::string& region,
                                                  const SImageInfoLib& source, SImageInfoLib& image) {
    // The created image must have an id to be patched; an empty id fails at once.
    if (image.id.empty()) return false;
    // A source without a saved image (its configuration could not be read) has nothing to copy.
    if (source.config.empty()) return true;
    // The created image's own text is needed to tell which properties it already has; without it
    // nothing can be compared.
    if (image.config.empty()) return false;
    std::vector<SMetadataInfoLib> sourceProperties;
    std::vector<SMetadataInfoLib> targetProperties;
    parser->FillImageMetadata(source.config, sourceProperties);
    parser->FillImageMetadata(image.config, targetProperties);
    // If either side parses to no properties at all, the copy counts as failed and nothing is
    // sent.
    if (sourceProperties.empty() || targetProperties.empty()) return false;

    // Only keys that the new image lacks are sent, so values the service already set on the new
    // image are never overwritten. For example, source {a, checksum, os_glance_x, b} and target
    // {a} send only b.
    std::set<std::string> present;
    for (const SMetadataInfoLib& existing : targetProperties) present.insert(existing.key);
    std::vector<SMetadataInfoLib> missing;
    for (const SMetadataInfoLib& property : sourceProperties) {
        if (IsImagePropertyReadOnly(property.key) || _IsImagePropertyNeverCopied(property.key)) continue;
        if (!present.count(property.key)) missing.push_back(property);
    }
    return operation->AddImageMetadata(tenant, region, image.id, missing);
}

bool TQGlanceWrapper::_IsImagePropertyNeverCopied(const std::string& key) {
    // The service refuses its own store and import properties on a patch;
    // the encryption key properties belong to the old image's key, which a
    // later deletion of the new image would otherwise destroy.
    return key == "stores" || key.rfind("os_glance_", 0) == 0 || key == "cinder_encryption_key_id" ||
           key == "cinder_encryption_key_deletion_policy";
}

bool TQGlanceWrapper::IsImagePropertyReadOnly(const std::string& key) {
    // A linear, case-sensitive comparison against every name up to the nullptr end.
    for (const char* const* name = readOnlyImagePropArr; *name; ++name)
        if (key == *name) return true;
    return false;
}

bool TQGlanceWrapper::IsImageProtected(const std::string& tenant, const std::string& region, const std::string& id,
                                       bool& isProtected) {
    SImageInfoLib image;
    // The image is looked up by id alone (empty name). On failure `isProtected` is left as the
    // caller passed it.
    if (!queries->GetImageInfo(tenant, region, "", id, image)) return false;
    isProtected = image.isProtected;
    return true;
}
