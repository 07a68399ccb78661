// The identity answers need the shared conversions of the base parser
// (access information, token, tenant, user, catalog and endpoint records);
// only version 2.0 access information places its user apart.
#pragma once

#include "foundation/openstackJsonParser.h"

class TQKeystoneParser : public TQOpenStackJsonParser {
public:
    TQKeystoneParser() = default;
    ~TQKeystoneParser() override = default;
    using TQOpenStackJsonParser::Convert;

    // Version 2.0 answers carry the user beside the token ("access.user"),
    // where version 3 has it inside ("token.user").
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SAccessInfoLib& out) override {
        TQOpenStackJsonParser::Convert(obj, out);
        if (out.token.user.id.empty() && out.token.user.name.empty()) ConvertNestedObject(obj, "user", out.token.user);
        return true;
    }
};
