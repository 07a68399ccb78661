// Reads of the block-storage client.
#pragma once

#include "foundation/openstackQueries.h"
#include "storage/cinderConnection.h"
#include "storage/cinderParser.h"

class TQCinderQueries : public TQOpenStackQueries {
public:
    TQCinderQueries(TQOpenStackErrorState* state, TQCinderConnection* connection, TQCinderParser* parser);

protected:
    TQCinderConnection* cinderConnection;
    TQCinderParser* cinderParser;
};
