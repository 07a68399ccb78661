#include "images/glanceOperation.h"

using namespace OpenStackSDKWrapper;

TQGlanceOperation::TQGlanceOperation(TQOpenStackErrorState* state, TQGlanceConnection* connection,
                                     TQGlanceParser* parser, TQGlanceQueries* queries, unsigned long pollIntervalMs,
                                     unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries),
      glanceConnection(connection),
      glanceParser(parser),
      glanceQueries(queries) {
    SetPollParameters(pollIntervalMs, pollCount);
}
