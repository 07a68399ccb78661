// Turns the block-storage client's answers into records.
#pragma once

#include "foundation/openstackJsonParser.h"

class TQCinderParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;
};
