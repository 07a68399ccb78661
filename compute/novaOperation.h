// Writes and waits of the compute client (instances, flavors, key pairs, zones, attachments, launch).
#pragma once

#include "compute/novaQueries.h"
#include "foundation/openstackOperations.h"

class TQNovaOperation : public TQOpenStackOperations {
public:
    TQNovaOperation(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser,
                    TQNovaQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

protected:
    TQNovaConnection* novaConnection;
    TQNovaParser* novaParser;
    TQNovaQueries* novaQueries;
};
