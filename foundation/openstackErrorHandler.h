// The error record shared by one facade and everything it creates, and the
// small base through which connections, queries and operations reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "platform/evEvent.h"

// The text of the last error, as the host reads it. Every text written to
// it is masked of secrets on the way in, here and nowhere else: a service's
// words (a compute fault quotes connection data), a log line, a URL typed
// by a user all reach the host through this one door. It reads as a
// constant string.
class TQErrorMessage {
public:
    TQErrorMessage() = default;
    // Masked here; implicit, so that a text is written to the state as
    // plainly as to a string.
    TQErrorMessage(const std::string& text);                                 // NOLINT
    TQErrorMessage(const char* text) : TQErrorMessage(std::string(text)) {}  // NOLINT
    // Masked first, then cut to `max` bytes, so that a cut never parts a
    // secret from the name that marks it.
    void Assign(const std::string& text, std::size_t max);
    void clear() { text_.clear(); }

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    template <class... Args>
    std::size_t find(Args&&... args) const {
        return text_.find(std::forward<Args>(args)...);
    }

    friend bool operator==(const TQErrorMessage& a, const std::string& b) { return a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const TQErrorMessage& message);

private:
    std::string text_;
};

struct TQOpenStackErrorState {
    // Text of the last error: a service's message, the raw error body, or a
    // text set by an operation; masked of secrets.
    TQErrorMessage message;
    // HTTP status of the last failed send, the service's own "code" when its
    // error body carries one, or 0 when a request got no HTTP answer.
    int64_t code = 0;
    // Counts the writes of message or code: whoever needs to know whether a
    // step recorded its failure compares the count before and after it.
    uint64_t writes = 0;
};

class TQOpenStackErrorHandler {
public:
    explicit TQOpenStackErrorHandler(TQOpenStackErrorState* state) : errorState(state) {}

    std::string GetErrorMessage() const { return errorState ? errorState->message.str() : std::string(); }
    long GetErrorCode() const { return errorState ? static_cast<long>(errorState->code) : 0; }
    void SetErrorMessage(const std::string& message) {
        if (!errorState) return;
        errorState->message = message;
        ++errorState->writes;
    }
    void SetErrorCode(long code) {
        if (!errorState) return;
        errorState->code = code;
        ++errorState->writes;
    }
    // A failure that no service answered with (nothing matched, an answer
    // that came with 200 but holds no record): its message goes with code
    // 0, never beside the status an earlier call failed with.
    void SetErrorWithoutStatus(const std::string& message) {
        SetErrorCode(0);
        SetErrorMessage(message);
    }

    // Reads a failed request's body into the state, after the HTTP status has
    // been stored as the code. The usual body is one member naming the fault,
    // an object with "message" and, except for the network service, "code";
    // the image service sends "message" and "code" at the top level, with
    // HTML line breaks in the message, which are dropped. The code is taken
    // from the body only when it is a number. An HTML page (from a proxy or
    // a gateway) gives its readable text; a body of another shape becomes
    // the message itself; either is redacted and cut. An empty body gives
    // "HTTP <status>".
    void ParseErrorResponse(const std::string& body);

    // Runs `step` with the error state and the call's error lines kept as
    // they were: for a clean-up after a failure, which stays the one
    // reported, and for a step whose failure is tolerated.
    template <class Step>
    void KeepingError(Step step) {
        const TQOpenStackErrorState saved = errorState ? *errorState : TQOpenStackErrorState();
        {
            const tq::log::ErrorLinesKept lines;
            step();
        }
        if (errorState) *errorState = saved;
    }

protected:
    TQOpenStackErrorState* errorState;
};

// The most of an error body kept as a message.
constexpr std::size_t kMaxErrorMessageBytes = 4096;

// The message of a failure that a component logged as `line`, for the
// error state: without the component's prefix (the log's reader needs it,
// the caller knows whom it called), redacted and cut to a message's size.
std::string MessageOfLogLine(const std::string& line, const std::string& prefix);
