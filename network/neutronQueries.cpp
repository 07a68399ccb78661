#include "network/neutronQueries.h"

using namespace OpenStackSDKWrapper;

TQNeutronQueries::TQNeutronQueries(TQOpenStackErrorState* state, TQNeutronConnection* connection,
                                   TQNeutronParser* parser)
    : TQOpenStackQueries(state, connection, parser), neutronConnection(connection), neutronParser(parser) {}
