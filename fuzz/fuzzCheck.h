// What every parser target checks beyond the sanitizers: the texts that a
// record keeps of its answer (configurations, metadata) are exactly what the
// writer makes of the members they come from.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tqJson.h"

namespace tqfuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "parser fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

inline void Expect(bool ok, const char* what, const std::string& detail = std::string()) {
    if (!ok) Fail(what, detail);
}

// The object elements of the array under `key` of the text's top-level
// object, in order, as the list templates see them.
inline std::vector<wmObject> Elements(const std::string& text, const char* key) {
    std::vector<wmObject> out;
    wmObject root;
    if (!TqJson::Unserialize(text, root)) return out;
    if (const wmArray* arr = TqJson::FindArray(root, key))
        for (const wmValue& v : *arr)
            if (v.type() == json_spirit::obj_type) out.push_back(v.get_obj());
    return out;
}

// The member object's text, or "" when the member is no object.
inline std::string MemberText(const wmObject& obj, const char* key) {
    const wmObject* sub = TqJson::FindObject(obj, key);
    return sub ? TqJson::Serialize(*sub) : std::string();
}

}  // namespace tqfuzz
