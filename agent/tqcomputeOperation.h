// Writes and waits of the tqcompute agent client.
#pragma once

#include "agent/tqcomputeQueries.h"
#include "foundation/openstackOperations.h"

class TQComputeOperation : public TQOpenStackOperations {
public:
    TQComputeOperation(TQOpenStackErrorState* state, TQComputeConnection* connection, TQComputeParser* parser,
                       TQComputeQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

protected:
    TQComputeConnection* tqcomputeConnection;
    TQComputeParser* tqcomputeParser;
    TQComputeQueries* tqcomputeQueries;
};
