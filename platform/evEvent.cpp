/*
 * Routes every log call through one process-wide state, guarded by a mutex, that holds a debug
 * threshold, an output file or stderr, and an in-memory capture list for tests. Write redacts and
 * trims the text and copies each error line into the calling thread's sink when one is installed.
 * It then either appends a Record to the capture or prints one timestamped line and flushes it.
 * The EvEvent and EvDebug methods format their printf-style arguments through TQ_LOG_FORWARD and
 * pass the text to Write. ErrorLinesKept copies the thread's sink on construction and writes that
 * copy back on destruction.
 */
#include "platform/evEvent.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/redact.h"

namespace tq::log {

namespace {

struct State {
    std::mutex mu;
    int level = 0;
    std::FILE* file = nullptr;  // null: stderr
    bool capturing = false;
    std::vector<Record> captured;

    // The environment is read once, on the first call to S(). An empty file path is ignored, and a
    // failed fopen leaves file null, so output stays on stderr. A level that is not a number reads
    // as atoi's 0.
    State() {
        if (const char* lvl = std::getenv("TQ_OPENSTACK_LOG_LEVEL")) level = std::atoi(lvl);
        if (const char* path = std::getenv("TQ_OPENSTACK_LOG_FILE")) {
            if (*path) file = std::fopen(path, "a");
        }
    }
};

State& S() {
    // A function-local static is initialized exactly once, even when several threads make the
    // first call together.
    static State* s = new State();  // never destroyed: logging may run during static teardown
    return *s;
}

const char* SeverityName(Severity s) {
    switch (s) {
        case Severity::Error: return "ERROR";
        case Severity::Warning: return "WARN";
        default: return "DEBUG";
    }
}

// Each thread sees only the sink it installed itself, so reading or updating it needs no lock.
thread_local ErrorLineSink* threadSink = nullptr;

}  // namespace

ErrorLineSink* SetThreadErrorLineSink(ErrorLineSink* sink) {
    ErrorLineSink* previous = threadSink;
    threadSink = sink;
    return previous;
}

// Copies the sink's contents, not just the pointer, so every line and count increment made while
// this object lives is undone when it is destroyed.
ErrorLinesKept::ErrorLinesKept() : sink_(threadSink) {
    if (sink_) saved_ = *sink_;
}

ErrorLinesKept::~ErrorLinesKept() {
    if (sink_) *sink_ = saved_;
}

void SetLevel(int level) {
    std::lock_guard<std::mutex> lock(S().mu);
    S().level = level;
}

int Level() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().level;
}

bool Enabled(int level) {
    std::lock_guard<std::mutex> lock(S().mu);
    // While capture is on, every debug level passes, so tests see lines above the threshold too.
    return level <= S().level || S().capturing;
}

void LogToStderr() {
    std::lock_guard<std::mutex> lock(S().mu);
    if (S().file) std::fclose(S().file);
    S().file = nullptr;
}

bool LogToFile(const std::string& path) {
    // The file is opened before the lock is taken; if that fails, the current sink is kept.
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    std::lock_guard<std::mutex> lock(S().mu);
    if (S().file) std::fclose(S().file);
    S().file = f;
    return true;
}

void StartCapture() {
    std::lock_guard<std::mutex> lock(S().mu);
    S().capturing = true;
    S().captured.clear();
}

std::vector<Record> StopCapture() {
    std::lock_guard<std::mutex> lock(S().mu);
    S().capturing = false;
    std::vector<Record> out;
    out.swap(S().captured);
    return out;
}

std::vector<Record> Captured() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().captured;
}

std::string CapturedText() {
    std::string out;
    for (const Record& r : Captured()) {
        out += r.origin;
        out += ": ";
        out += r.text;
        out += '\n';
    }
    return out;
}

void Write(Severity severity, int level, const char* origin, const std::string& text) {
    // Errors and warnings are never filtered; only debug lines ask Enabled, which takes the lock
    // on its own before the one below.
    if (severity == Severity::Debug && !Enabled(level)) return;
    State& s = S();
    // One line never carries more than a dump's worth of text.
    std::string clean = tq::redact::ForLog(text, 2 * tq::redact::kMaxLogTextBytes);
    while (!clean.empty() && (clean.back() == '\n' || clean.back() == '\r')) clean.pop_back();
    // The thread-local sink is updated outside the lock and receives the same redacted text,
    // without trailing line breaks, that the log shows.
    if (severity == Severity::Error && threadSink) {
        threadSink->line = clean;
        ++threadSink->count;
    }
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.capturing) {
        s.captured.push_back(Record{severity, level, origin ? origin : "", clean});
        return;
    }
    // gmtime_r gives UTC, which matches the trailing 'Z' in the stamp; 32 bytes hold the
    // fixed-width date and time.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::FILE* out = s.file ? s.file : stderr;
    // The level is printed in parentheses: an error shows "ERROR(0)" and a plain Debug call shows
    // "DEBUG(1)".
    std::fprintf(out, "%s %s(%d) %s: %s\n", stamp, SeverityName(severity), level, origin ? origin : "", clean.c_str());
    std::fflush(out);
}

}  // namespace tq::log

// Expects parameters named `format` and `origin` in the enclosing function; FormatV sizes its
// output, so a message of any length is passed whole to Write.
#define TQ_LOG_FORWARD(severity, level)                 \
    va_list args;                                       \
    va_start(args, format);                             \
    std::string text = FXString::FormatV(format, args); \
    va_end(args);                                       \
    tq::log::Write(severity, level, origin, text)

// Error and Warning log at level 0 and Debug at level 1; only DebugLvl passes its own level
// through.
void EvEvent::Error(const char* origin, const char* format, ...) const { TQ_LOG_FORWARD(tq::log::Severity::Error, 0); }
void EvEvent::Warning(const char* origin, const char* format, ...) const {
    TQ_LOG_FORWARD(tq::log::Severity::Warning, 0);
}
void EvEvent::Debug(const char* origin, const char* format, ...) const { TQ_LOG_FORWARD(tq::log::Severity::Debug, 1); }
void EvEvent::DebugLvl(const char* origin, int level, const char* format, ...) const {
    TQ_LOG_FORWARD(tq::log::Severity::Debug, level);
}
void EvDebug::Error(const char* origin, const char* format, ...) { TQ_LOG_FORWARD(tq::log::Severity::Error, 0); }
void EvDebug::Warning(const char* origin, const char* format, ...) { TQ_LOG_FORWARD(tq::log::Severity::Warning, 0); }
void EvDebug::Debug(const char* origin, const char* format, ...) { TQ_LOG_FORWARD(tq::log::Severity::Debug, 1); }
void EvDebug::DebugLvl(const char* origin, int level, const char* format, ...) {
    TQ_LOG_FORWARD(tq::log::Severity::Debug, level);
}
