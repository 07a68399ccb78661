// Writes and waits of the network client.
#pragma once

#include "foundation/openstackOperations.h"
#include "network/neutronQueries.h"

class TQNeutronOperations : public TQOpenStackOperations {
public:
    // The network client never waits: its poll parameters stay zero.
    TQNeutronOperations(TQOpenStackErrorState* state, TQNeutronConnection* connection, TQNeutronParser* parser,
                        TQNeutronQueries* queries);

protected:
    TQNeutronConnection* neutronConnection;
    TQNeutronParser* neutronParser;
    TQNeutronQueries* neutronQueries;
};
