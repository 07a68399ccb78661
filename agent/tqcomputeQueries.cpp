#include "agent/tqcomputeQueries.h"

using namespace OpenStackSDKWrapper;

TQComputeQueries::TQComputeQueries(TQOpenStackErrorState* state, TQComputeConnection* connection,
                                   TQComputeParser* parser)
    : TQOpenStackQueries(state, connection, parser), tqcomputeConnection(connection), tqcomputeParser(parser) {}
