#include "agent/tqcomputeOperation.h"

using namespace OpenStackSDKWrapper;

TQComputeOperation::TQComputeOperation(TQOpenStackErrorState* state, TQComputeConnection* connection,
                                       TQComputeParser* parser, TQComputeQueries* queries, unsigned long pollIntervalMs,
                                       unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries),
      tqcomputeConnection(connection),
      tqcomputeParser(parser),
      tqcomputeQueries(queries) {
    SetPollParameters(pollIntervalMs, pollCount);
}
