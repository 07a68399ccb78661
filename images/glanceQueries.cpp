#include "images/glanceQueries.h"

using namespace OpenStackSDKWrapper;

TQGlanceQueries::TQGlanceQueries(TQOpenStackErrorState* state, TQGlanceConnection* connection, TQGlanceParser* parser)
    : TQOpenStackQueries(state, connection, parser), glanceConnection(connection), glanceParser(parser) {}
