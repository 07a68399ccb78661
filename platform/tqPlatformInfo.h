// The library's configuration as a host sets it in code. Every key of the
// library lies in the section "VirtualServer"; keys and sections are matched
// ignoring case. A value set here wins over the INI file named by the
// environment variable TQ_OPENSTACK_CONFIG, and holds for the whole process.
//
// Set values before the facade object is created: the poll settings, the
// endpoint interface and nOpenStackDebugEnabled are read when it is
// constructed, the endpoint map file by Init, every other key each time it
// is used. A value its key cannot use is one warning line, and the key's
// default stands.
//
// This header is installed for hosts: it declares only what the shared
// library exports. The library reads the settings through
// platform/tqPlatformSettings.h.
#pragma once

#include <string>

#include "facade/tqopenstackExport.h"

class TQPlatformInfo {
public:
    // The value of a key for this process, as the text an INI file would
    // hold ("30", "true", "/etc/ssl/certs/cloud-ca.pem").
    TQOPENSTACK_EXPORT static void SetOverride(const std::string& section, const std::string& key,
                                               const std::string& value);
    // Back to the file's value, or the default.
    TQOPENSTACK_EXPORT static void RemoveOverride(const std::string& section, const std::string& key);
    TQOPENSTACK_EXPORT static void ClearOverrides();
};
