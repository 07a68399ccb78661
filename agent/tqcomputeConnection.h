// The tqcompute agent client's connection: requests go to the catalog endpoint of type "tqcompute".
#pragma once

#include "foundation/openstackServiceConnection.h"

class TQComputeConnection : public TQOpenStackServiceConnection {
public:
    explicit TQComputeConnection(TQOpenStackErrorState* state);
};
