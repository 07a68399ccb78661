// Placeholder until the identity client lands: every request fails.
#include "identity/keystoneWrapper.h"

using namespace OpenStackSDKWrapper;

TQKeystoneWrapper::TQKeystoneWrapper(TQOpenStackErrorState* state) : errorState(state) {}
TQKeystoneWrapper::~TQKeystoneWrapper() = default;
bool TQKeystoneWrapper::Init() { return true; }
bool TQKeystoneWrapper::Connect(const std::string&, const std::string&, const std::string&) { return false; }
bool TQKeystoneWrapper::ConnectWithXRole(const std::string&, const std::string&, const std::string&) { return false; }
bool TQKeystoneWrapper::ReConnect(const std::string&, std::string&) { return false; }
bool TQKeystoneWrapper::GetAccessInfo() { return false; }
bool TQKeystoneWrapper::GetAccessInfoForTenant(const std::string&, SAccessInfoLib&) { return false; }
bool TQKeystoneWrapper::GenerateTokenForTenant(const std::string&, SAccessInfoLib&) { return false; }
bool TQKeystoneWrapper::IsTokenExpired(const std::string&) { return false; }
bool TQKeystoneWrapper::GetTenantInfoList(std::vector<STenantInfoLib>&) { return false; }
bool TQKeystoneWrapper::GetTenantInfoList() { return false; }
bool TQKeystoneWrapper::GetTenantNameFromTenantId(const std::string&, std::string&) { return false; }
bool TQKeystoneWrapper::GetTenantIdFromTenantName(const std::string&, std::string&) { return false; }
bool TQKeystoneWrapper::GetRegionInfoList(const std::string&, std::vector<SRegionInfoLib>&) { return false; }
bool TQKeystoneWrapper::GetEndpointAndToken(const std::string&, const std::string&, const std::string&, std::string&,
                                            std::string&) {
    return false;
}
bool TQKeystoneWrapper::GetEndpointAndToken(const std::string&, const std::string&, const std::string&,
                                            const std::string&, std::string&, std::string&) {
    return false;
}
bool TQKeystoneWrapper::SelectEndpointVersion(const std::string&, const std::string&, SAccessInfoLib&,
                                              SServiceCatalogInfoLib&) {
    return false;
}
bool TQKeystoneWrapper::_GetEndpointAndToken(const SAccessInfoLib&, const SServiceCatalogInfoLib&,
                                             const std::string&, const std::string&, const std::string&,
                                             std::string&, std::string&) {
    return false;
}
bool TQKeystoneWrapper::_BuildEndpointMapping(const std::string&) { return false; }
