#include "network/neutronOperations.h"

using namespace OpenStackSDKWrapper;

TQNeutronOperations::TQNeutronOperations(TQOpenStackErrorState* state, TQNeutronConnection* connection,
                                         TQNeutronParser* parser, TQNeutronQueries* queries)
    : TQOpenStackOperations(state, connection, parser, queries),
      neutronConnection(connection),
      neutronParser(parser),
      neutronQueries(queries) {}
