// Reads of the network client.
#pragma once

#include "foundation/openstackQueries.h"
#include "network/neutronConnection.h"
#include "network/neutronParser.h"

class TQNeutronQueries : public TQOpenStackQueries {
public:
    TQNeutronQueries(TQOpenStackErrorState* state, TQNeutronConnection* connection, TQNeutronParser* parser);

protected:
    TQNeutronConnection* neutronConnection;
    TQNeutronParser* neutronParser;
};
