// The block-storage parser on any answer text.
#include "fuzz/fuzzCheck.h"
#include "storage/cinderParser.h"

using namespace OpenStackSDKWrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TQCinderParser parser;

    std::vector<SVolumeInfoLib> volumes;
    // When the list parses, it must yield exactly one record per object element under "volumes".
    // Elements skips non-object elements, so an array such as [{}, 3, {}] must give two records.
    const bool listed = parser.ParseList(text, "volumes", volumes);
    const std::vector<wmObject> elements = tqfuzz::Elements(text, "volumes");
    tqfuzz::Expect(!listed || volumes.size() == elements.size(), "one record per volume object");
    for (std::size_t i = 0; listed && i < volumes.size(); ++i) {
        wmObject wrapper;
        // The expected config wraps the element as {"volume": element}; an element {"id":"v"} must
        // give the text {"volume":{"id":"v"}}.
        wrapper[L"volume"] = elements[i];
        tqfuzz::Expect(volumes[i].config == TqJson::Serialize(wrapper), "config is the volume under \"volume\"",
                       volumes[i].config);
        // MemberText gives "" when "metadata" is absent or not an object, so such a volume must
        // store empty metadata.
        const std::string metadata = tqfuzz::MemberText(elements[i], "metadata");
        tqfuzz::Expect(volumes[i].metadata == metadata, "metadata is the metadata object");
        const std::string image = tqfuzz::MemberText(elements[i], "volume_image_metadata");
        tqfuzz::Expect(volumes[i].volumeImageMetadata == image, "image metadata is its object");
        std::vector<SMetadataInfoLib> entries;
        // The stored metadata text is fed back to FillVolumeMetadata only so that the sanitizers
        // see it; its entries are not checked.
        parser.FillVolumeMetadata(volumes[i].metadata, entries);
    }

    // The remaining conversions run on the same text with their results unchecked, so only a crash
    // or a sanitizer report fails them.
    SVolumeInfoLib one;
    parser.ParseObject(text, "volume", one);
    std::vector<SSnapshotInfoLib> snapshots;
    parser.ParseList(text, "snapshots", snapshots);
    SSnapshotInfoLib snapshot;
    parser.ParseObject(text, "snapshot", snapshot);
    std::vector<SVolumeTypeInfoLib> types;
    parser.ParseList(text, "volume_types", types);
    std::vector<SAvailabilityZoneInfoLib> zones;
    parser.ParseList(text, "availabilityZoneInfo", zones);
    SCinderQuotaSetInfoLib quota;
    // The quota parser receives the types parsed just above from this same text, so both inputs
    // come from one fuzz case.
    parser.ParseCinderQuotaUsage(text, types, quota);
    SCinderJobInfoLib job;
    parser.ParseObject(text, job);
    SVolumeTransferInfoLib transfer;
    parser.ParseObject(text, "transfer", transfer);
    SImageInfoLib image;
    parser.ParseImageFromVolume(text, image);
    // Failed checks abort inside Expect, so reaching here always returns 0.
    return 0;
}
