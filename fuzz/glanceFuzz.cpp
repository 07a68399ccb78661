// The image parser on any answer text.
#include "fuzz/fuzzCheck.h"
#include "images/glanceParser.h"

using namespace OpenStackSDKWrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TQGlanceParser parser;

    std::vector<SImageInfoLib> images;
    // When the list parses, its record count must equal the count of object elements under
    // "images".
    const bool listed = parser.ParseList(text, "images", images);
    const std::vector<wmObject> elements = tqfuzz::Elements(text, "images");
    tqfuzz::Expect(!listed || images.size() == elements.size(), "one record per image object");
    for (std::size_t i = 0; listed && i < images.size(); ++i) {
        // An image's config must be the element's own text, unwrapped, unlike a volume's. Records
        // left with an empty config are passed over.
        if (images[i].config.empty()) continue;  // an image without id or name
        tqfuzz::Expect(images[i].config == TqJson::Serialize(elements[i]), "config is the image object",
                       images[i].config);
        std::vector<SMetadataInfoLib> entries;
        // Only exercised for the sanitizers; the metadata entries are not compared.
        parser.FillImageMetadata(images[i].config, entries);
    }

    // The page, single-image and mapping conversions are unchecked.
    SImageListInfoLib page;
    parser.ParseObject(text, page);
    SImageInfoLib one;
    parser.ParseObject(text, one);
    std::vector<SBlockDeviceMappingInfoLib> mappings;
    parser.ParseList(text, mappings);
    return 0;
}
