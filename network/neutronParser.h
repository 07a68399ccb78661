// Turns the network client's answers into records.
#pragma once

#include "foundation/openstackJsonParser.h"

class TQNeutronParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;
};
