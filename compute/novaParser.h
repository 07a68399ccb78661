// Turns the compute client (instances, flavors, key pairs, zones, attachments, launch)'s answers into records.
#pragma once

#include "foundation/openstackJsonParser.h"

class TQNovaParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;
};
