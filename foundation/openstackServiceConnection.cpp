/*
 * Sends one catalog service's requests. Each send looks up the service type's endpoint and token
 * in the tenant and region through the identity client and sends to endpoint plus path. After a
 * 401 it renews the token once and resends. Connect must have handed over an identity client
 * first, or every send fails without going out.
 */
#include "foundation/openstackServiceConnection.h"

#include "identity/keystoneWrapper.h"

TQOpenStackServiceConnection::TQOpenStackServiceConnection(TQOpenStackErrorState* state, const std::string& type)
    : TQOpenStackConnection(state), serviceType(type) {}

// Only stores the pointer; nothing is checked or sent, so a null client shows up only at the first
// send.
bool TQOpenStackServiceConnection::Connect(TQKeystoneWrapper* identityClient) {
    identity = identityClient;
    return true;
}

bool TQOpenStackServiceConnection::_HasIdentity() {
    if (identity) return true;
    std::string message = "No identity client for service [" + serviceType + "]: not connected";
    logger.Error(TQ_ORIGIN, "%s", message.c_str());
    SetErrorWithoutStatus(message);
    return false;
}

bool TQOpenStackServiceConnection::_sendReq(_http_req_type_ type, const std::string& tenant, const std::string& region,
                                            const std::string& path, const std::string& body, std::string& response,
                                            bool log) {
    lastStatus = -1;  // a request that never goes out must not show an earlier one's status
    if (!_HasIdentity()) return false;
    std::string endpoint, token;
    if (!identity->GetEndpointAndToken(serviceType, tenant, region, endpoint, token)) return false;
    return _sendReqFinal(type, endpoint + path, tenant, token, body, response, log);
}

bool TQOpenStackServiceConnection::_sendReq(_http_req_type_ type, const std::string& endpoint,
                                            const std::string& tenant, const std::string& region,
                                            const std::string& path, const std::string& body, std::string& response,
                                            bool log) {
    lastStatus = -1;
    if (!_HasIdentity()) return false;
    std::string chosen, token;
    // The identity client picks the base URL into chosen from the given endpoint, and the request
    // goes to chosen plus path.
    if (!identity->GetEndpointAndToken(serviceType, endpoint, tenant, region, chosen, token)) return false;
    return _sendReqFinal(type, chosen + path, tenant, token, body, response, log);
}

bool TQOpenStackServiceConnection::_sendReqFinal(_http_req_type_ type, const std::string& url,
                                                 const std::string& tenant, std::string& token, const std::string& body,
                                                 std::string& response, bool log) {
    // A refusal that a new token cures is no failure of this request: once
    // the request goes through, the error state is as it was before.
    const TQOpenStackErrorState before = errorState ? *errorState : TQOpenStackErrorState();
    if (_sendFullReq(type, url, token, body, response, log)) return true;
    // Only a 401 answer to this very request is worth a new token.
    if (LastAttemptStatus() != 401) return false;
    // ReConnect writes the renewed token into token, which the resend below uses. If it fails, the
    // 401's error state stays.
    if (!identity->ReConnect(tenant, token)) return false;
    // A second refusal is not retried, so one request renews the token at most once.
    if (!_sendFullReq(type, url, token, body, response, log)) return false;
    // Drops the error the first 401 recorded, since the resend succeeded.
    if (errorState) *errorState = before;
    return true;
}
