#include "compute/novaQueries.h"

using namespace OpenStackSDKWrapper;

TQNovaQueries::TQNovaQueries(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser)
    : TQOpenStackQueries(state, connection, parser), novaConnection(connection), novaParser(parser) {}
