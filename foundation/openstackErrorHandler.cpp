#include "foundation/openstackErrorHandler.h"

#include "platform/fxString.h"
#include "platform/redact.h"
#include "platform/tqJson.h"

void TQOpenStackErrorHandler::ParseErrorResponse(const std::string& body) {
    if (!errorState) return;
    ++errorState->writes;
    if (FXString::Trimmed(body).empty()) {
        errorState->message = FXString::Format("HTTP %lld", static_cast<long long>(errorState->code));
        return;
    }
    wmObject root;
    if (TqJson::Unserialize(body, root) && !root.empty() && root.begin()->second.type() == json_spirit::obj_type) {
        const wmObject& inner = root.begin()->second.get_obj();
        const wmValue* code = TqJson::FindMember(inner, "code");
        int64_t value = 0;
        if (code && TqJson::ToInt64(*code, value)) errorState->code = value;
        const wmValue* message = TqJson::FindMember(inner, "message");
        if (message && message->type() == json_spirit::str_type) {
            errorState->message = tq::redact::ForLog(FXString::ToString(message->get_str()), kMaxErrorMessageBytes);
            return;
        }
    }
    errorState->message = tq::redact::ForLog(body, kMaxErrorMessageBytes);
}
