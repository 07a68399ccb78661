// The compute client's connection: requests go to the catalog endpoint of
// type "compute".
#pragma once

#include <string>

#include "foundation/openstackServiceConnection.h"

class TQNovaConnection : public TQOpenStackServiceConnection {
public:
    explicit TQNovaConnection(TQOpenStackErrorState* state);

    // A caller's text made safe as one segment of a URL path: escaped, and
    // never "." or "..", which the HTTP client would fold into the path and
    // so reach another resource.
    std::string PathSegment(const std::string& text);
};
