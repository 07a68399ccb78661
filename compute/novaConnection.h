// The compute client's connection: requests go to the catalog endpoint of
// type "compute".
#pragma once

#include <string>

#include "foundation/openstackServiceConnection.h"

class TQNovaConnection : public TQOpenStackServiceConnection {
public:
    explicit TQNovaConnection(TQOpenStackErrorState* state);

    // "/servers/<id>" with the id escaped, then `rest` as given.
    std::string ServerPath(const std::string& instanceId, const std::string& rest = "");
};
