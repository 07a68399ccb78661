// The compute parser on any answer text.
#include "compute/novaParser.h"
#include "fuzz/fuzzCheck.h"

using namespace OpenStackSDKWrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TQNovaParser parser;

    std::vector<SInstanceInfoLib> servers;
    // When the list parses, it must give one record per object element under "servers".
    const bool listed = parser.ParseList(text, "servers", servers);
    const std::vector<wmObject> elements = tqfuzz::Elements(text, "servers");
    tqfuzz::Expect(!listed || servers.size() == elements.size(), "one record per server object");
    for (std::size_t i = 0; listed && i < servers.size(); ++i) {
        // A record with an empty config is passed over; any other must hold the element's exact
        // text.
        if (servers[i].config.empty()) continue;  // a server without id, name or flavor link
        tqfuzz::Expect(servers[i].config == TqJson::Serialize(elements[i]), "config is the server object",
                       servers[i].config);
        const std::string metadata = tqfuzz::MemberText(elements[i], "metadata");
        // Metadata is compared only when the element has a "metadata" object. Without one, the
        // record's metadata is left unchecked, unlike the volume target, which demands "".
        tqfuzz::Expect(metadata.empty() || servers[i].metadata == metadata, "metadata is the metadata object");
        std::vector<SMetadataInfoLib> entries;
        // The stored metadata and config texts are fed back to the per-server parsers for the
        // sanitizers only.
        parser.FillInstanceMetadata(servers[i].metadata, entries);
        std::vector<SSecurityGroupInfoLib> groups;
        parser.ParseInstanceSecurityGroupList(servers[i].config, groups);
    }

    SInstanceInfoLib one;
    // Both the keyed and the key-less forms of the conversion run, into one record.
    parser.ParseObject(text, "server", one);
    parser.ParseObject(text, one);
    std::vector<SInstanceInfoLib> bare;
    parser.ParseList(text, bare);

    std::vector<SFlavorInfoLib> flavors;
    parser.ParseList(text, "flavors", flavors);
    SFlavorInfoLib flavor;
    parser.ParseObject(text, "flavor", flavor);
    std::vector<SKeyPairInfoLib> keyPairs;
    parser.ParseList(text, "keypairs", keyPairs);
    SKeyPairInfoLib keyPair;
    parser.ParseObject(text, "keypair", keyPair);
    std::vector<SVolumeAttachmentInfoLib> attachments;
    parser.ParseList(text, "volumeAttachments", attachments);
    SVolumeAttachmentInfoLib attachment;
    parser.ParseObject(text, "volumeAttachment", attachment);
    std::vector<SAvailabilityZoneInfoLib> zones;
    parser.ParseList(text, "availabilityZoneInfo", zones);
    std::vector<SSecurityGroupInfoLib> groups;
    parser.ParseList(text, "security_groups", groups);
    SFlavorExtraSpecInfoLib extra;
    parser.ParseObject(text, "extra_specs", extra);
    // The returned id is discarded.
    parser.ParseInstanceId(text);

    wmObject root;
    // These helpers take an already parsed object, so they run only when the text reads as a JSON
    // object. id and href are reused from the flavor call for the image call.
    if (TqJson::Unserialize(text, root)) {
        std::string id, href;
        parser.GetFlavorRef(root, id, href);
        parser.GetImageRef(root, id, href);
        TqWmObject body;
        parser.ParseInstanceMetadata(root, body);
        // Serialising the filled body also runs the writer on whatever metadata the parser copied
        // in.
        TqJson::Serialize(body.getObj());
    }
    return 0;
}
