// The block-storage client's connection: requests go to the catalog endpoint
// of type "volume", or, through the verbs that take an endpoint, to the
// version-1 interface named by sCinderV1EndpointUrl.
#pragma once

#include "foundation/openstackServiceConnection.h"

class TQCinderConnection : public TQOpenStackServiceConnection {
public:
    explicit TQCinderConnection(TQOpenStackErrorState* state);
};
