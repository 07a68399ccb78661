// The image client's connection: requests go to the catalog endpoint of type "image".
#pragma once

#include "foundation/openstackServiceConnection.h"

class TQGlanceConnection : public TQOpenStackServiceConnection {
public:
    explicit TQGlanceConnection(TQOpenStackErrorState* state);
};
