#include "platform/tqPlatformInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/evEvent.h"
#include "platform/fxString.h"
#include "platform/tqPlatformSettings.h"

namespace {

using Key = std::pair<std::string, std::string>;  // section, key; both lowered

Key MakeKey(const std::string& section, const std::string& key) {
    return {boost::algorithm::to_lower_copy(section), boost::algorithm::to_lower_copy(key)};
}

// What identifies one content of the configuration file. Its modification
// time is kept to the nanosecond: an edit within the same second to a
// value of the same length changes nothing else.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    static FileStamp Of(const struct stat& st) {
        FileStamp stamp;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim;
        stamp.changed = st.st_ctim;
        return stamp;
    }
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct Store {
    std::mutex mu;
    std::map<Key, std::string> overrides;
    // The file is parsed again only when its name or stamp changes, or while
    // its last change is too recent to tell from the next one: the kernel
    // stamps a file with a clock that moves in ticks of milliseconds, so an
    // edit in the tick of the one before it keeps the same time.
    std::string filePath;
    FileStamp fileStamp;
    bool fileRecent = false;
    std::map<Key, std::string> file;
    // Keys are read at the moment of use, many times a session: what could
    // not be used is reported once, not on every read. Only the last report
    // is kept, of the file and of each key the library reads, so that the
    // memory of them cannot grow with each new bad value: a file is reported
    // again after it was read in between, a key's value after it changed.
    std::string unreadableFile;
    std::map<Key, std::string> unusableValues;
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

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Whether a change made now could keep the stamp the file has: its
// modification time is less than two seconds old, which covers the coarsest
// clock a file system stamps with.
bool ChangedRecently(const timespec& modified) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    return now.tv_sec - modified.tv_sec < 2;
}

// Why the file cannot be read, or "" once it was read into `s.file`.
std::string ReadFile(Store& s, const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return ErrorText(errno);
    if (S_ISDIR(st.st_mode)) return ErrorText(EISDIR);
    const FileStamp stamp = FileStamp::Of(st);
    if (s.filePath == path && s.fileStamp == stamp && !s.fileRecent) return std::string();
    s.file.clear();
    s.filePath.clear();
    std::ifstream in(path);
    if (!in) return ErrorText(errno);
    ParseIni(in, s.file);
    if (in.bad()) {
        s.file.clear();
        return "read error";
    }
    s.filePath = path;
    s.fileStamp = stamp;
    s.fileRecent = ChangedRecently(stamp.modified);
    return std::string();
}

// The text of the key, from an override or else the file. A file that
// cannot be read leaves every key to its default, and `warning` says so
// the first time.
bool Lookup(const char* section, const char* key, std::string& out, std::string& warning) {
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
    const std::string problem = ReadFile(s, path);
    if (!problem.empty()) {
        if (s.unreadableFile != path)
            warning = FXString::Format(
                "Configuration file [%s] named by TQ_OPENSTACK_CONFIG cannot be read (%s); every setting keeps its "
                "default",
                path, problem.c_str());
        s.unreadableFile = path;
        return false;
    }
    s.unreadableFile.clear();
    auto f = s.file.find(k);
    if (f == s.file.end()) return false;
    out = f->second;
    return true;
}

// The warning for a value that its key cannot use, the first time this
// value of this key is met in a row; "" after that.
std::string UnusableValue(const char* section, const char* key, const std::string& value, const std::string& wanted,
                          const std::string& preset) {
    Store& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    const Key k = MakeKey(section, key);
    auto reported = s.unusableValues.find(k);
    if (reported != s.unusableValues.end() && reported->second == value) return std::string();
    s.unusableValues[k] = value;
    return FXString::Format(
        "Configuration key [%s] of section [%s] has the value [%s], which is %s; the default [%s] "
        "is kept",
        key, section, value.c_str(), wanted.c_str(), preset.c_str());
}

void Warn(const char* origin, const std::string& warning) {
    if (!warning.empty()) EvDebug::Warning(origin, "%s", warning.c_str());
}

// Lookup, with its warning written outside the store's lock.
bool Find(const char* origin, const char* section, const char* key, std::string& text) {
    std::string warning;
    const bool found = Lookup(section, key, text, warning);
    Warn(origin, warning);
    return found;
}

const char* const kNeitherNumberNorBoolean = "neither a number nor true/false (yes/no, on/off)";

// Decimal digits only, that fit; `out` is left alone otherwise.
bool ParseUnsigned(const std::string& text, unsigned long& out) {
    unsigned long n = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = n;
    return true;
}

}  // namespace

bool TQPlatformSettings::ToBoolean(const std::string& text, bool& out) {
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

bool TQPlatformSettings::ToNumber(const std::string& text, unsigned long& out) {
    std::string t = FXString::Trimmed(text);
    if (ParseUnsigned(t, out)) return true;
    // Not a number, so ToBoolean accepts only its words.
    bool b = false;
    if (!ToBoolean(t, b)) return false;
    out = b ? 1 : 0;
    return true;
}

bool TQPlatformSettings::getNumber(const char* section, const char* key, unsigned long* value) {
    return getNumber(section, key, value, 0, ~0ul);
}

bool TQPlatformSettings::getNumber(const char* section, const char* key, unsigned long* value, unsigned long min,
                                   unsigned long max) {
    std::string text;
    if (!value || !Find(TQ_ORIGIN, section, key, text)) return false;
    // Words are for the flags: "on" is no time-out nor count.
    const bool flag = key[0] == 'b' || key[0] == 'B';
    unsigned long n = 0;
    const bool converts = flag ? ToNumber(text, n) : ParseUnsigned(FXString::Trimmed(text), n);
    if (converts && n >= min && n <= max) {
        *value = n;
        return true;
    }
    unsigned long word = 0;
    std::string wanted = flag ? kNeitherNumberNorBoolean : "not a number";
    if (converts)
        wanted = FXString::Format("not a number from %lu to %lu", min, max);
    else if (!flag && ToNumber(text, word))
        wanted =
            "a word where a number is wanted (only the keys whose names begin with b take true/false, yes/no, "
            "on/off)";
    Warn(TQ_ORIGIN, UnusableValue(section, key, text, wanted, std::to_string(*value)));
    return false;
}

bool TQPlatformSettings::getString(const char* section, const char* key, std::string* value) {
    std::string text;
    if (!value || !Find(TQ_ORIGIN, section, key, text)) return false;
    *value = text;
    return true;
}

bool TQPlatformSettings::getBoolean(const char* section, const char* key, bool* value) {
    std::string text;
    if (!value || !Find(TQ_ORIGIN, section, key, text)) return false;
    bool b = false;
    if (ToBoolean(text, b)) {
        *value = b;
        return true;
    }
    Warn(TQ_ORIGIN, UnusableValue(section, key, text, kNeitherNumberNorBoolean, *value ? "true" : "false"));
    return false;
}

bool TQPlatformSettings::getChoice(const char* section, const char* key, std::string* value,
                                   std::initializer_list<const char*> choices) {
    std::string text;
    if (!value || !Find(TQ_ORIGIN, section, key, text)) return false;
    const std::string trimmed = FXString::Trimmed(text);
    if (trimmed.empty()) return false;
    std::string wanted = "not one of";
    for (const char* choice : choices) {
        if (boost::algorithm::iequals(trimmed, choice)) {
            *value = choice;
            return true;
        }
        wanted += std::string(wanted.size() > 10 ? ", " : " ") + choice;
    }
    Warn(TQ_ORIGIN, UnusableValue(section, key, text, wanted, *value));
    return false;
}

const char* TQPlatformSettings::getPhysicalMachine() {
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
