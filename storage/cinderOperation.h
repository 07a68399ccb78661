// Writes and waits of the block-storage client.
#pragma once

#include "foundation/openstackOperations.h"
#include "storage/cinderQueries.h"

class TQCinderOperation : public TQOpenStackOperations {
public:
    TQCinderOperation(TQOpenStackErrorState* state, TQCinderConnection* connection, TQCinderParser* parser,
                      TQCinderQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

protected:
    TQCinderConnection* cinderConnection;
    TQCinderParser* cinderParser;
    TQCinderQueries* cinderQueries;
};
