#include "platform/tqPlatformInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/fxString.h"

namespace {

using Key = std::pair<std::string, std::string>;  // section, key; both lowered

Key MakeKey(const std::string& section, const std::string& key) {
    return {boost::algorithm::to_lower_copy(section), boost::algorithm::to_lower_copy(key)};
}

struct Store {
    std::mutex mu;
    std::map<Key, std::string> overrides;
    // The file is parsed again only when its name, size or time changes.
    std::string filePath;
    time_t fileMtime = 0;
    off_t fileSize = -1;
    std::map<Key, std::string> file;
};

Store& S() {
    static Store* s = new Store();
    return *s;
}

void ParseIni(std::istream& in, std::map<Key, std::string>& out) {
    std::string line, section;
    while (std::getline(in, line)) {
        FXString::Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = FXString::Trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = FXString::Trimmed(line.substr(0, eq));
        std::string value = FXString::Trimmed(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!key.empty()) out[MakeKey(section, key)] = value;
    }
}

bool Lookup(const char* section, const char* key, std::string& out) {
    if (!section || !key) return false;
    Store& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    Key k = MakeKey(section, key);
    auto o = s.overrides.find(k);
    if (o != s.overrides.end()) {
        out = o->second;
        return true;
    }
    const char* path = std::getenv("TQ_OPENSTACK_CONFIG");
    if (!path || !*path) return false;
    struct stat st {};
    if (::stat(path, &st) != 0) return false;
    if (s.filePath != path || s.fileMtime != st.st_mtime || s.fileSize != st.st_size) {
        s.file.clear();
        std::ifstream in(path);
        if (in) ParseIni(in, s.file);
        s.filePath = path;
        s.fileMtime = st.st_mtime;
        s.fileSize = st.st_size;
    }
    auto f = s.file.find(k);
    if (f == s.file.end()) return false;
    out = f->second;
    return true;
}

// Decimal digits only, that fit; `out` is left alone otherwise.
bool ParseUnsigned(const std::string& text, unsigned long& out) {
    unsigned long n = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = n;
    return true;
}

}  // namespace

bool TQPlatformInfo::ToBoolean(const std::string& text, bool& out) {
    std::string t = boost::algorithm::to_lower_copy(FXString::Trimmed(text));
    if (t == "true" || t == "yes" || t == "on") {
        out = true;
        return true;
    }
    if (t == "false" || t == "no" || t == "off") {
        out = false;
        return true;
    }
    unsigned long n = 0;
    if (!ParseUnsigned(t, n)) return false;
    out = n != 0;
    return true;
}

bool TQPlatformInfo::ToNumber(const std::string& text, unsigned long& out) {
    std::string t = FXString::Trimmed(text);
    if (ParseUnsigned(t, out)) return true;
    // Not a number, so ToBoolean accepts only its words.
    bool b = false;
    if (!ToBoolean(t, b)) return false;
    out = b ? 1 : 0;
    return true;
}

bool TQPlatformInfo::getNumber(const char* section, const char* key, unsigned long* value) {
    std::string text;
    unsigned long n = 0;
    if (!value || !Lookup(section, key, text) || !ToNumber(text, n)) return false;
    *value = n;
    return true;
}

bool TQPlatformInfo::getString(const char* section, const char* key, std::string* value) {
    std::string text;
    if (!value || !Lookup(section, key, text)) return false;
    *value = text;
    return true;
}

bool TQPlatformInfo::getBoolean(const char* section, const char* key, bool* value) {
    std::string text;
    bool b = false;
    if (!value || !Lookup(section, key, text) || !ToBoolean(text, b)) return false;
    *value = b;
    return true;
}

const char* TQPlatformInfo::getPhysicalMachine() {
    char name[256] = {0};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    machine_ = name;
    return machine_.c_str();
}

void TQPlatformInfo::SetOverride(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(S().mu);
    S().overrides[MakeKey(section, key)] = value;
}

void TQPlatformInfo::RemoveOverride(const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> lock(S().mu);
    S().overrides.erase(MakeKey(section, key));
}

void TQPlatformInfo::ClearOverrides() {
    std::lock_guard<std::mutex> lock(S().mu);
    S().overrides.clear();
}
