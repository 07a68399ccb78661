// The identity answers need only the shared conversions of the base parser
// (access information, token, tenant, user, catalog and endpoint records).
#pragma once

#include "foundation/openstackJsonParser.h"

class TQKeystoneParser : public TQOpenStackJsonParser {
public:
    TQKeystoneParser() = default;
    ~TQKeystoneParser() override = default;
    using TQOpenStackJsonParser::Convert;
};
