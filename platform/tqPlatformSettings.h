// The library's own lookups of its configuration, by section and key. Values
// come from the overrides a host sets (platform/tqPlatformInfo.h) and from
// the INI file named by TQ_OPENSTACK_CONFIG; an override wins over the file.
//
// The caller presets each value with its default; a key that is absent, or
// whose text its key cannot use, leaves it. A file that cannot be read, and
// a value its key cannot use, each write one warning line (once per file,
// and once per key until its value changes), and the defaults stand.
#pragma once

#include <initializer_list>
#include <string>

class TQPlatformSettings {
public:
    // Decimal digits. The keys whose names begin with b (the flags read as
    // numbers) also take true/yes/on as 1 and false/no/off as 0; any other
    // key given a word keeps its preset, with a warning.
    bool getNumber(const char* section, const char* key, unsigned long* value);
    // A number outside [min, max] leaves the preset too, with a warning.
    bool getNumber(const char* section, const char* key, unsigned long* value, unsigned long min, unsigned long max);
    bool getString(const char* section, const char* key, std::string* value);
    // true/yes/on, false/no/off (any case), or a number: non-zero is true.
    bool getBoolean(const char* section, const char* key, bool* value);
    // One of `choices`, matched ignoring case and given back as the choice
    // is written; an empty value leaves the preset, and so does any other
    // text, with a warning.
    bool getChoice(const char* section, const char* key, std::string* value,
                   std::initializer_list<const char*> choices);

    // This machine's name; empty on failure. Valid until the next call.
    const char* getPhysicalMachine();

    // Conversions, shared with the tests.
    static bool ToNumber(const std::string& text, unsigned long& out);
    static bool ToBoolean(const std::string& text, bool& out);

private:
    std::string machine_;
};
