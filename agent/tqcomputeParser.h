// Turns the tqcompute agent client's answers into records.
#pragma once

#include "foundation/openstackJsonParser.h"

class TQComputeParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;
};
