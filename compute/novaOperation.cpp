#include "compute/novaOperation.h"

using namespace OpenStackSDKWrapper;

TQNovaOperation::TQNovaOperation(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser,
                                 TQNovaQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries),
      novaConnection(connection),
      novaParser(parser),
      novaQueries(queries) {
    SetPollParameters(pollIntervalMs, pollCount);
}
