// The connection of one catalog service: asks the identity client for the
// endpoint and token of its service type in a tenant and region, sends to
// endpoint + path, and after a 401 renews the tenant's token once and resends.
#pragma once

#include <string>

#include "foundation/openstackConnection.h"

class TQKeystoneWrapper;

class TQOpenStackServiceConnection : public TQOpenStackConnection {
public:
    TQOpenStackServiceConnection(TQOpenStackErrorState* state, const std::string& serviceType);
    ~TQOpenStackServiceConnection() override = default;

    bool Connect(TQKeystoneWrapper* identityClient);

    bool _sendReq(_http_req_type_ type, const std::string& tenant, const std::string& region,
                  const std::string& path, const std::string& body, std::string& response, bool log) override;
    bool _sendReq(_http_req_type_ type, const std::string& endpoint, const std::string& tenant,
                  const std::string& region, const std::string& path, const std::string& body,
                  std::string& response, bool log) override;

    const std::string& ServiceType() const { return serviceType; }
    TQKeystoneWrapper* Identity() const { return identity; }

protected:
    bool _sendReqFinal(_http_req_type_ type, const std::string& url, const std::string& tenant, std::string& token,
                       const std::string& body, std::string& response, bool log);
    // False, with a message, when no identity client has been handed over.
    bool _HasIdentity();

    std::string serviceType;
    TQKeystoneWrapper* identity = nullptr;
};
