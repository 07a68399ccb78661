// The base of every service's Operation object, and the three steps with
// which each long-running cloud operation is waited for:
//   PollStart; then repeatedly query the resource, return on the awaited
//   state, fail on a state that is neither awaited nor a waiting state,
//   else PollWait and stop with the service's time-out message when
//   PollCheck says the budget is spent.
// Only the time slept counts toward the budget.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/openstackConnection.h"
#include "foundation/openstackJsonParser.h"
#include "foundation/openstackQueries.h"

struct TQOpenStackPollState {
    uint64_t attempt = 1;    // 1-based number of the poll being made
    uint64_t elapsedMs = 0;  // milliseconds slept so far
    std::time_t startTime = 0;
    std::time_t deadline = 0;
    std::string name;  // what is waited for, as the log shows it
};

class TQOpenStackOperations : public TQOpenStackErrorHandler {
public:
    TQOpenStackOperations(TQOpenStackErrorState* state, TQOpenStackConnection* connection,
                          TQOpenStackJsonParser* parser, TQOpenStackQueries* queries)
        : TQOpenStackErrorHandler(state), connection(connection), parser(parser), queries(queries) {}
    TQOpenStackOperations(TQOpenStackErrorState* state, TQOpenStackConnection* connection,
                          TQOpenStackJsonParser* parser, TQOpenStackQueries* queries, unsigned long pollIntervalMs,
                          unsigned long pollCount)
        : TQOpenStackOperations(state, connection, parser, queries) {
        SetPollParameters(pollIntervalMs, pollCount);
    }

    // Values beyond an hour between polls or a million polls are clamped,
    // so that their product cannot wrap into a short budget.
    void SetPollParameters(unsigned long intervalMs, unsigned long count);
    uint64_t PollIntervalMs() const { return pollIntervalMs; }
    uint64_t PollCount() const { return pollCount; }

    void PollStart(TQOpenStackPollState& state, const std::string& name);
    void PollWait(TQOpenStackPollState& state);
    // True while time remains; the time-out is the failure's reason.
    bool PollCheck(TQOpenStackPollState& state);

    // Deletes the resource at each path, going on after a failure; one that
    // is already gone (404) is what was asked for, and leaves the error
    // state as it was. False when another deletion failed, with the first
    // such failure standing in the error state. `failed` is called with the
    // index of each path whose deletion failed, to log it.
    template <class OnFailure>
    bool DeleteEach(const std::string& tenant, const std::string& region, const std::vector<std::string>& paths,
                    OnFailure failed) {
        bool result = true;
        TQOpenStackErrorState shown = errorState ? *errorState : TQOpenStackErrorState();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::string response;
            if (connection->DEL(tenant, region, paths[i], "", response, true)) continue;
            failed(i);
            const bool gone = connection->LastAttemptStatus() == 404;
            if (result && !gone && errorState) shown = *errorState;
            result = result && gone;
            if (errorState) *errorState = shown;
        }
        return result;
    }

    static constexpr unsigned long kMaxPollIntervalMs = 3600000;
    static constexpr unsigned long kMaxPollCount = 1000000;

protected:
    EvEvent logger;
    TQOpenStackConnection* connection;
    TQOpenStackJsonParser* parser;
    TQOpenStackQueries* queries;
    uint64_t pollIntervalMs = 0;
    uint64_t pollCount = 0;
};
