// The compute client's connection: requests go to the catalog endpoint of
// type "compute".
#pragma once

#include "foundation/openstackServiceConnection.h"

class TQNovaConnection : public TQOpenStackServiceConnection {
public:
    explicit TQNovaConnection(TQOpenStackErrorState* state);
};
