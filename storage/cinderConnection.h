// The block-storage client's connection: requests go to the catalog endpoint of type "volume".
#pragma once

#include "foundation/openstackServiceConnection.h"

class TQCinderConnection : public TQOpenStackServiceConnection {
public:
    explicit TQCinderConnection(TQOpenStackErrorState* state);
};
