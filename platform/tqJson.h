// Static JSON helpers over the wide json_spirit values. Keys, texts and
// results are narrow UTF-8. Nothing here throws: unreadable text gives
// false with the output untouched, and a getter whose member is missing,
// null or of another type gives the neutral value (or the given default).
#pragma once

#include <cstdint>
#include <string>

#include "platform/jsonSpirit.h"

class TqJson {
public:
    virtual ~TqJson() = default;

    static bool Unserialize(const std::string& text, wmObject& out);
    static bool Unserialize(const std::string& text, wmArray& out);
    static bool Unserialize(const std::string& text, wmValue& out);

    static std::string Serialize(const wmObject& obj);
    static std::string Serialize(const wmArray& arr);
    static std::string Serialize(const wmValue& value);

    static bool FindObjectValue(const wmObject& obj, const std::string& key, wmObject& out);
    static bool FindArrayValue(const wmObject& obj, const std::string& key, wmArray& out);
    static bool FindValue(const wmObject& obj, const std::string& key, wmValue& out);

    // Non-copying lookups for code that only reads the member in place.
    static const wmValue* FindMember(const wmObject& obj, const std::string& key);
    static const wmObject* FindObject(const wmObject& obj, const std::string& key);
    static const wmArray* FindArray(const wmObject& obj, const std::string& key);

    static std::string GetStringValue(const wmObject& obj, const std::string& key);
    static bool GetBoolValue(const wmObject& obj, const std::string& key);
    // Integers, and strings made only of (signed) decimal digits that fit.
    static int GetIntValue(const wmObject& obj, const std::string& key);
    static int GetIntValue(const wmObject& obj, const std::string& key, int def);
    static int64_t GetInt64Value(const wmObject& obj, const std::string& key, int64_t def = 0);
    static uint64_t GetUInt64Value(const wmObject& obj, const std::string& key);
    static uint64_t GetUInt64Value(const wmObject& obj, const std::string& key, uint64_t def);
    static double GetRealValue(const wmObject& obj, const std::string& key, double def = 0.0);

    // Reads an integer out of a value as GetIntValue does; false when it holds none.
    static bool ToInt64(const wmValue& value, int64_t& out);
};
