// Writes and waits of the image client.
#pragma once

#include "foundation/openstackOperations.h"
#include "images/glanceQueries.h"

class TQGlanceOperation : public TQOpenStackOperations {
public:
    TQGlanceOperation(TQOpenStackErrorState* state, TQGlanceConnection* connection, TQGlanceParser* parser,
                      TQGlanceQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

protected:
    TQGlanceConnection* glanceConnection;
    TQGlanceParser* glanceParser;
    TQGlanceQueries* glanceQueries;
};
