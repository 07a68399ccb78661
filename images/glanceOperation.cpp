/*
 * Builds the image service's request bodies and sends them through the image connection. The
 * queries object reads images back and the parser turns answers into records. CreateImage posts a
 * body, parses the answer and then rereads the image by id, so the result carries what a read
 * adds. Property changes and the protected flag go as JSON-patch arrays. Deletion and waiting for
 * a status share one loop from the base class: PollStart, then, each round, read, judge the
 * status, PollWait and PollCheck.
 */
#include "images/glanceOperation.h"

#include <strings.h>

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cstdint>

#include "foundation/tqWmObject.h"

using namespace OpenStackSDKWrapper;

namespace {

// The service takes these as 32-bit integers.
int Narrow(uint64_t value) { return static_cast<int>(static_cast<uint32_t>(value)); }

}  // namespace

TQGlanceOperation::TQGlanceOperation(TQOpenStackErrorState* state, TQGlanceConnection* connection,
                                     TQGlanceParser* parser, TQGlanceQueries* queries, unsigned long pollIntervalMs,
                                     unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries, pollIntervalMs, pollCount),
      glanceConnection(connection),
      glanceParser(parser),
      glanceQueries(queries) {}

std::string TQGlanceOperation::CreateBody(const SImageInfoLib& source) {
    TqWmObject body;
    body["name"] = source.name;
    // The service refuses empty formats and visibility; left out, it applies its own defaults.
    if (!source.containerFormat.empty()) body["container_format"] = source.containerFormat;
    if (!source.diskFormat.empty()) body["disk_format"] = source.diskFormat;
    if (!source.visibility.empty()) body["visibility"] = source.visibility;
    // The name, the protected flag and both minimums are always sent, even when zero or empty.
    body["protected"] = source.isProtected;
    body["min_ram"] = Narrow(source.minRam);
    body["min_disk"] = Narrow(source.minDisk);
    return TqJson::Serialize(body.getObj());
}

// Escapes each character on its own, so a "~" produced by escaping is never escaped again: "a/b~c"
// becomes "a~1b~0c".
std::string TQGlanceOperation::PointerToken(const std::string& key) {
    std::string token;
    for (char c : key) {
        if (c == '~')
            token += "~0";
        else if (c == '/')
            token += "~1";
        else
            token += c;
    }
    return token;
}

// Builds one patch operation per property, all with the same op. A key "os/type" gets the path
// "/os~1type".
std::string TQGlanceOperation::PatchBody(const std::vector<SMetadataInfoLib>& properties, const std::string& op) {
    wmArray changes;
    for (const SMetadataInfoLib& property : properties) {
        TqWmObject change;
        change["op"] = op;
        change["path"] = "/" + PointerToken(property.key);
        // A single value wins over the list; a property with neither gets no "value" member.
        if (!property.value.empty()) {
            change["value"] = property.value;
        } else if (!property.values.empty()) {
            std::vector<wmValue> values;
            // Each list entry is converted to the wide string that wmValue holds.
            for (const std::string& v : property.values) values.emplace_back(FXString::ToWstring(v));
            change["value"] = values;
        }
        changes.emplace_back(change.getObj());
    }
    return TqJson::Serialize(changes);
}

bool TQGlanceOperation::CreateImage(const std::string& tenant, const std::string& region, const SImageInfoLib& source,
                                    SImageInfoLib& image) {
    // Reset first, so a failure before the POST is sent leaves -1 for LastCreateStatus.
    createStatus = -1;
    std::string response;
    bool posted = glanceConnection->POST(tenant, region, "/v2/images", CreateBody(source), response, true);
    // Taken whether or not the POST succeeded, so the caller can see the status of a refused
    // create.
    createStatus = glanceConnection->LastAttemptStatus();
    if (!posted) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to create glance image using http post resp:[%s]", response.c_str());
        return false;
    }
    wmObject answer;
    if (!TqJson::Unserialize(response, answer)) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : invalid http create glance image response:[%s]", response.c_str());
        return false;
    }
    if (!glanceParser->Convert(answer, image)) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to parse create image response:[%s]", response.c_str());
        return false;
    }
    const std::string id = image.id;  // the read below overwrites the record
    // Rereads by id with no name, so the record gets what GetImageInfo adds: imageId, queryTenant,
    // region and any base image name.
    if (!glanceQueries->GetImageInfo(tenant, region, "", id, image)) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to get details of new image:[%s][%s]", image.name.c_str(),
                     id.c_str());
        return false;
    }
    return true;
}

bool TQGlanceOperation::CreateImage(const std::string&, const std::string&, const SVolumeInfoLib&, SImageInfoLib&) {
    return false;
}

// Like the volume overload, it sends nothing and leaves the image record untouched.
bool TQGlanceOperation::CreateImage(const std::string&, const std::string&, const std::string&, const std::string&,
                                    SImageInfoLib&) {
    return false;
}

bool TQGlanceOperation::AddImageMetadata(const std::string& tenant, const std::string& region,
                                         const std::string& imageId, const std::vector<SMetadataInfoLib>& properties) {
    return UpdateImage(tenant, region, imageId, properties, "add");
}

bool TQGlanceOperation::ReplaceImageMetadata(const std::string& tenant, const std::string& region,
                                             const std::string& imageId,
                                             const std::vector<SMetadataInfoLib>& properties) {
    return UpdateImage(tenant, region, imageId, properties, "replace");
}

bool TQGlanceOperation::UpdateImage(const std::string& tenant, const std::string& region, const std::string& imageId,
                                    const std::vector<SMetadataInfoLib>& properties, const std::string& op) {
    // With nothing to change, no request is sent and the call counts as done.
    if (properties.empty()) return true;
    std::string body = PatchBody(properties, op);
    std::string response;
    if (!glanceConnection->PATCH(tenant, region, glanceQueries->ImagePath(imageId), body, response, true)) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to [%s] metadata [%s] to image [%s]: %s", op.c_str(), body.c_str(),
                     imageId.c_str(), response.c_str());
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[GLANCE] : Successfully completed [%s] operation on image [%s] with metadata [%s]",
                 op.c_str(), imageId.c_str(), body.c_str());
    return true;
}

bool TQGlanceOperation::SetImageProtected(const std::string& tenant, const std::string& region,
                                          const std::string& imageId, bool isProtected) {
    TqWmObject change;
    change["op"] = "replace";
    change["path"] = "/protected";
    change["value"] = isProtected;
    // The body is a one-element array, such as
    // [{"op":"replace","path":"/protected","value":true}].
    const std::string body = TqJson::Serialize(wmArray{wmValue(change.getObj())});
    std::string response;
    if (!glanceConnection->PATCH(tenant, region, glanceQueries->ImagePath(imageId), body, response, true)) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to set protected [%s] on image [%s]: %s",
                     isProtected ? "true" : "false", imageId.c_str(), response.c_str());
        return false;
    }
    return true;
}

bool TQGlanceOperation::DeleteImage(const std::string& tenant, const std::string& region, const std::string& imageId) {
    // An empty id would make ImagePath name the image list rather than one image, so it is refused
    // before any request.
    if (imageId.empty()) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to delete image []: no image id given");
        return false;
    }
    // Only a 404 on this first read counts as already deleted; any other read failure still goes
    // on to the DELETE.
    SImageInfoLib image;
    if (!glanceQueries->GetImageInfo(tenant, region, "", imageId, image) &&
        glanceQueries->LastImageReadStatus() == 404) {
        logger.Debug(TQ_ORIGIN, "[GLANCE] : Image [%s] deleted successfully", imageId.c_str());
        return true;
    }
    std::string response;
    if (!glanceConnection->DEL(tenant, region, glanceQueries->ImagePath(imageId), "", response, true)) {
        logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to delete image [%s]", imageId.c_str());
        return false;
    }
    // Each round rereads the image. A 404 ends the wait with success, and any other read failure
    // ends it with failure.
    TQOpenStackPollState poll;
    PollStart(poll, FXString::Format("image [%s] to be deleted", imageId.c_str()));
    for (;;) {
        if (!glanceQueries->GetImageInfo(tenant, region, "", imageId, image)) {
            if (glanceQueries->LastImageReadStatus() == 404) {
                logger.Debug(TQ_ORIGIN, "[GLANCE] : Image [%s] deleted successfully", imageId.c_str());
                return true;
            }
            logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to read image [%s] while waiting for its deletion",
                         imageId.c_str());
            return false;
        }
        logger.DebugLvl(TQ_ORIGIN, 2, "[GLANCE] : Current status of image [%s][%s]: [%s]", image.name.c_str(),
                        imageId.c_str(), image.status.c_str());
        // While the service holds the image as "pending_delete" (any case), the loop keeps
        // waiting; any other status, such as "active", fails the wait.
        if (!boost::algorithm::iequals(image.status, "pending_delete")) {
            logger.Error(TQ_ORIGIN, "[GLANCE] : Unexpected status [%s] for image [%s][%s]", image.status.c_str(),
                         image.name.c_str(), imageId.c_str());
            return false;
        }
        PollWait(poll);
        // A false from PollCheck ends the wait with failure and no log line of its own.
        if (!PollCheck(poll)) return false;
    }
}

bool TQGlanceOperation::PollingForImageAvailability(const std::string& tenant, const std::string& region,
                                                    SImageInfoLib& image, const std::string& successStatus,
                                                    const std::vector<std::string>& waitStatuses) {
    const std::string id = image.id;  // every read overwrites the record
    TQOpenStackPollState poll;
    // The id is taken before the first read, because each read writes into the same record it came
    // from.
    PollStart(poll, FXString::Format("image [%s][%s] to be active", image.name.c_str(), id.c_str()));
    std::string waiting;
    // Only for the log line: {"queued", "saving"} gives "queued, saving".
    for (const std::string& wait : waitStatuses) waiting += (waiting.empty() ? "" : ", ") + wait;
    logger.DebugLvl(TQ_ORIGIN, 2, "[GLANCE] : successStatus [%s]: waitStatuses [%s]", successStatus.c_str(),
                    waiting.c_str());
    for (;;) {
        if (!glanceQueries->GetImageInfo(tenant, region, "", id, image)) {
            logger.Error(TQ_ORIGIN, "[GLANCE] : Failed to read image [%s] while waiting for it", id.c_str());
            return false;
        }
        logger.DebugLvl(TQ_ORIGIN, 2, "[GLANCE] : Current status of image [%s][%s]: [%s]", image.name.c_str(),
                        id.c_str(), image.status.c_str());
        // The success status is compared first and without case, so it wins even if it is also
        // listed among waitStatuses.
        if (boost::algorithm::iequals(image.status, successStatus)) return true;
        const bool waiting = std::any_of(waitStatuses.begin(), waitStatuses.end(), [&](const std::string& wait) {
            // Empty entries are skipped, so an image read with no status is not taken as waiting.
            return !wait.empty() && boost::algorithm::iequals(image.status, wait);
        });
        if (!waiting) {
            logger.Error(TQ_ORIGIN, "[GLANCE] : Unexpected status [%s] for image [%s]", image.status.c_str(),
                         id.c_str());
            return false;
        }
        PollWait(poll);
        // When PollCheck refuses another round, the image keeps the status of the last read.
        if (!PollCheck(poll)) {
            logger.Error(TQ_ORIGIN, "[GLANCE] : Timed out. Failed to get image [%s] information.", id.c_str());
            return false;
        }
    }
}
