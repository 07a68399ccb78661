// Configuration lookup by section and key; every key of the library lies in
// the section "VirtualServer". Values come from code overrides (set by the
// host or a test) and from the INI file named by the environment variable
// TQ_OPENSTACK_CONFIG; an override wins over the file. Keys and sections are
// matched ignoring case.
//
// A host sets values with the three override functions, the only part of
// this class that the shared library exports. Set them before the facade
// object is created: the poll settings, the endpoint interface and
// nOpenStackDebugEnabled are read when it is constructed, the endpoint map
// file by Init, every other key each time it is used.
//
// The lookups are the library's own. The caller presets each value with its
// default; a key that is absent, or whose text does not convert, leaves it.
// A file that cannot be read, and a value its key cannot use, each write one
// warning line (once per file, once per key and value), and the defaults
// stand.
#pragma once

#include <initializer_list>
#include <string>

#include "facade/tqopenstackExport.h"

class TQPlatformInfo {
public:
    // Numbers are decimal digits; true/yes/on read as 1 and false/no/off as 0.
    bool getNumber(const char* section, const char* key, unsigned long* value);
    // A number outside [min, max] leaves the preset too.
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

    // The value of a key for this process, as the text an INI file would
    // hold ("30", "true", "/etc/ssl/certs/cloud-ca.pem").
    TQOPENSTACK_EXPORT static void SetOverride(const std::string& section, const std::string& key,
                                               const std::string& value);
    // Back to the file's value, or the default.
    TQOPENSTACK_EXPORT static void RemoveOverride(const std::string& section, const std::string& key);
    TQOPENSTACK_EXPORT static void ClearOverrides();

    // Conversions, shared with the tests.
    static bool ToNumber(const std::string& text, unsigned long& out);
    static bool ToBoolean(const std::string& text, bool& out);

private:
    std::string machine_;
};
