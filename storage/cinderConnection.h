// The block-storage client's connection: requests go to the catalog endpoint
// of type "volume", or, through the verbs that take an endpoint, to the
// version-1 interface named by sCinderV1EndpointUrl.
#pragma once

#include <string>

#include "foundation/openstackServiceConnection.h"

class TQCinderConnection : public TQOpenStackServiceConnection {
public:
    explicit TQCinderConnection(TQOpenStackErrorState* state);

    // A request that fails before it is sent (no endpoint, no token) leaves
    // "not sent" as its status, never the status of an earlier request: a
    // deletion decides from it whether a volume is gone.
    bool _sendReq(_http_req_type_ type, const std::string& tenant, const std::string& region, const std::string& path,
                  const std::string& body, std::string& response, bool log) override;
    bool _sendReq(_http_req_type_ type, const std::string& endpoint, const std::string& tenant,
                  const std::string& region, const std::string& path, const std::string& body, std::string& response,
                  bool log) override;
};
