// Turns the image client's answers into records.
#pragma once

#include "foundation/openstackJsonParser.h"

class TQGlanceParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;
};
