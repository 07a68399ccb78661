// Reads of the image client.
#pragma once

#include "foundation/openstackQueries.h"
#include "images/glanceConnection.h"
#include "images/glanceParser.h"

class TQGlanceQueries : public TQOpenStackQueries {
public:
    TQGlanceQueries(TQOpenStackErrorState* state, TQGlanceConnection* connection, TQGlanceParser* parser);

protected:
    TQGlanceConnection* glanceConnection;
    TQGlanceParser* glanceParser;
};
