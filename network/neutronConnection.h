// The network client's connection: requests go to the catalog endpoint of type "network".
#pragma once

#include "foundation/openstackServiceConnection.h"

class TQNeutronConnection : public TQOpenStackServiceConnection {
public:
    explicit TQNeutronConnection(TQOpenStackErrorState* state);
};
