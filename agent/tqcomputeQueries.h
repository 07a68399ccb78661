// Reads of the tqcompute agent client.
#pragma once

#include "agent/tqcomputeConnection.h"
#include "agent/tqcomputeParser.h"
#include "foundation/openstackQueries.h"

class TQComputeQueries : public TQOpenStackQueries {
public:
    TQComputeQueries(TQOpenStackErrorState* state, TQComputeConnection* connection, TQComputeParser* parser);

protected:
    TQComputeConnection* tqcomputeConnection;
    TQComputeParser* tqcomputeParser;
};
