#include "storage/cinderOperation.h"

using namespace OpenStackSDKWrapper;

TQCinderOperation::TQCinderOperation(TQOpenStackErrorState* state, TQCinderConnection* connection,
                                     TQCinderParser* parser, TQCinderQueries* queries, unsigned long pollIntervalMs,
                                     unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries),
      cinderConnection(connection),
      cinderParser(parser),
      cinderQueries(queries) {
    SetPollParameters(pollIntervalMs, pollCount);
}
