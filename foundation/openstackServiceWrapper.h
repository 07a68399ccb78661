// The assembly shared by the five service clients: a Wrapper creates its
// Connection, Parser, Queries and Operation objects in that order, hands
// the Operation the poll parameters read from configuration, and deletes
// the four in the reverse order. The four hold plain pointers to each other
// and own nothing; all borrow the facade's error state.
#pragma once

#include <type_traits>

#include "foundation/openstackErrorHandler.h"
#include "foundation/openstackOperations.h"
#include "platform/evEvent.h"
#include "platform/tqPlatformSettings.h"

class TQKeystoneWrapper;

// Configuration keys of a client's poll interval (ms) and count, with defaults.
struct TQPollSettings {
    const char* intervalKey;
    unsigned long intervalDefault;
    const char* countKey;
    unsigned long countDefault;
};

template <class Connection, class Parser, class Queries, class Operation>
class TQOpenStackServiceWrapper : public EvEvent {
public:
    // Stores the identity client; nothing else happens.
    bool Init(TQKeystoneWrapper* identityClient) {
        identity = identityClient;
        return true;
    }
    // Hands the identity client to the connection. No request is sent.
    bool Connect() { return connection->Connect(identity); }

    TQKeystoneWrapper* Identity() const { return identity; }
    unsigned long PollInterval() const { return pollInterval; }
    unsigned long PollCount() const { return pollCount; }
    // The HTTP status of this client's last attempt (0 = no answer, -1 = not
    // sent), for a caller that branches on one status of its own request.
    long LastAttemptStatus() const { return connection ? connection->LastAttemptStatus() : -1; }

protected:
    // With settings null the client never waits and has no poll parameters.
    TQOpenStackServiceWrapper(TQOpenStackErrorState* state, const TQPollSettings* settings) {
        if (settings) {
            pollInterval = settings->intervalDefault;
            pollCount = settings->countDefault;
            TQPlatformSettings info;
            // An interval of 0 gives every wait up at once, and one over an
            // hour keeps a wait going long after what it waits for is done.
            info.getNumber("VirtualServer", settings->intervalKey, &pollInterval, 1,
                           TQOpenStackOperations::kMaxPollIntervalMs);
            info.getNumber("VirtualServer", settings->countKey, &pollCount, 0, TQOpenStackOperations::kMaxPollCount);
        }
        try {
            connection = new Connection(state);
            parser = new Parser();
            queries = new Queries(state, connection, parser);
            if constexpr (std::is_constructible_v<Operation, TQOpenStackErrorState*, Connection*, Parser*, Queries*,
                                                  unsigned long, unsigned long>)
                operation = new Operation(state, connection, parser, queries, pollInterval, pollCount);
            else
                operation = new Operation(state, connection, parser, queries);
        } catch (...) {
            Release();
            throw;
        }
    }

    ~TQOpenStackServiceWrapper() override { Release(); }

    void Release() {
        delete operation;
        operation = nullptr;
        delete queries;
        queries = nullptr;
        delete parser;
        parser = nullptr;
        delete connection;
        connection = nullptr;
    }

    TQOpenStackServiceWrapper(const TQOpenStackServiceWrapper&) = delete;
    TQOpenStackServiceWrapper& operator=(const TQOpenStackServiceWrapper&) = delete;

    unsigned long pollInterval = 0;
    unsigned long pollCount = 0;
    Parser* parser = nullptr;
    Queries* queries = nullptr;
    Operation* operation = nullptr;
    Connection* connection = nullptr;
    TQKeystoneWrapper* identity = nullptr;
};
