#include "storage/cinderConnection.h"

TQCinderConnection::TQCinderConnection(TQOpenStackErrorState* state) : TQOpenStackServiceConnection(state, "volume") {}

bool TQCinderConnection::_sendReq(_http_req_type_ type, const std::string& tenant, const std::string& region,
                                  const std::string& path, const std::string& body, std::string& response, bool log) {
    lastStatus = -1;
    return TQOpenStackServiceConnection::_sendReq(type, tenant, region, path, body, response, log);
}

bool TQCinderConnection::_sendReq(_http_req_type_ type, const std::string& endpoint, const std::string& tenant,
                                  const std::string& region, const std::string& path, const std::string& body,
                                  std::string& response, bool log) {
    lastStatus = -1;
    return TQOpenStackServiceConnection::_sendReq(type, endpoint, tenant, region, path, body, response, log);
}
