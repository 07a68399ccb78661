// Logging. One call writes one line: "<time> <LEVEL> <origin>: <text>".
// Every line passes the redaction filter before it reaches a sink, so a
// password or token that slips into a message is masked all the same.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fxString.h"

namespace tq::log {

enum class Severity { Error, Warning, Debug };

struct Record {
    Severity severity;
    int level;  // debug level; 0 for errors and warnings
    std::string origin;
    std::string text;  // already redacted
};

// Debug lines with a level above the threshold are dropped. Level 0 is the
// most important; request dumps use 2 (0 with nOpenStackDebugEnabled).
// Default 0, or TQ_OPENSTACK_LOG_LEVEL.
void SetLevel(int level);
int Level();
// Whether a debug line of this level would be kept, for callers whose text
// costs more to build than to drop.
bool Enabled(int level);

// Sinks. stderr is the default; TQ_OPENSTACK_LOG_FILE names a file instead.
void LogToStderr();
bool LogToFile(const std::string& path);

// Capture for tests: while active, records go to memory and not to the sink.
void StartCapture();
std::vector<Record> StopCapture();
std::vector<Record> Captured();
std::string CapturedText();  // every captured line, joined by '\n'

void Write(Severity severity, int level, const char* origin, const std::string& text);

// The last error line written on one thread while the sink is installed
// there: an owner that runs several components on its caller's thread (the
// facade) can then tell why one of its operations failed when none of them
// said so in the error state.
struct ErrorLineSink {
    std::string line;    // as the log shows it: redacted and cut
    uint64_t count = 0;  // error lines seen
};
// Installs `sink` for the calling thread (null: none) and returns the one it replaces.
ErrorLineSink* SetThreadErrorLineSink(ErrorLineSink* sink);
// While alive, the calling thread's sink (if any) keeps what it held: the
// lines of a clean-up never pass for the reason of the failure before it.
class ErrorLinesKept {
public:
    ErrorLinesKept();
    ~ErrorLinesKept();
    ErrorLinesKept(const ErrorLinesKept&) = delete;
    ErrorLinesKept& operator=(const ErrorLinesKept&) = delete;

private:
    ErrorLineSink* sink_;
    ErrorLineSink saved_;
};

}  // namespace tq::log

class EvEvent {
public:
    virtual ~EvEvent() = default;
    void Error(const char* origin, const char* format, ...) const TQ_PRINTF_FORMAT(3, 4);
    void Warning(const char* origin, const char* format, ...) const TQ_PRINTF_FORMAT(3, 4);
    void Debug(const char* origin, const char* format, ...) const TQ_PRINTF_FORMAT(3, 4);
    void DebugLvl(const char* origin, int level, const char* format, ...) const TQ_PRINTF_FORMAT(4, 5);
};

// The same calls for code that has no EvEvent at hand.
class EvDebug {
public:
    static void Error(const char* origin, const char* format, ...) TQ_PRINTF_FORMAT(2, 3);
    static void Warning(const char* origin, const char* format, ...) TQ_PRINTF_FORMAT(2, 3);
    static void Debug(const char* origin, const char* format, ...) TQ_PRINTF_FORMAT(2, 3);
    static void DebugLvl(const char* origin, int level, const char* format, ...) TQ_PRINTF_FORMAT(3, 4);
};

// The calling function's full signature, the origin of every log line.
#define TQ_ORIGIN __PRETTY_FUNCTION__
