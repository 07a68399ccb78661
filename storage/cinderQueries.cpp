#include "storage/cinderQueries.h"

using namespace OpenStackSDKWrapper;

TQCinderQueries::TQCinderQueries(TQOpenStackErrorState* state, TQCinderConnection* connection, TQCinderParser* parser)
    : TQOpenStackQueries(state, connection, parser), cinderConnection(connection), cinderParser(parser) {}
