// Configuration lookup by section and key. Values come from code overrides
// (set by the host or a test) and from the INI file named by the environment
// variable TQ_OPENSTACK_CONFIG. The caller presets each value with its
// default; a key that is absent, or whose text does not convert, leaves it.
#pragma once

#include <string>

class TQPlatformInfo {
public:
    bool getNumber(const char* section, const char* key, unsigned long* value);
    bool getString(const char* section, const char* key, std::string* value);
    bool getBoolean(const char* section, const char* key, bool* value);

    // This machine's name; empty on failure. Valid until the next call.
    const char* getPhysicalMachine();

    // Overrides take precedence over the file.
    static void SetOverride(const std::string& section, const std::string& key, const std::string& value);
    static void RemoveOverride(const std::string& section, const std::string& key);
    static void ClearOverrides();

    // Conversions, shared with the tests.
    static bool ToNumber(const std::string& text, unsigned long& out);
    static bool ToBoolean(const std::string& text, bool& out);

private:
    std::string machine_;
};
