// Reads of the compute client (instances, flavors, key pairs, zones, attachments, launch).
#pragma once

#include "compute/novaConnection.h"
#include "compute/novaParser.h"
#include "foundation/openstackQueries.h"

class TQNovaQueries : public TQOpenStackQueries {
public:
    TQNovaQueries(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser);

protected:
    TQNovaConnection* novaConnection;
    TQNovaParser* novaParser;
};
