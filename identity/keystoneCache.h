// Access information (token and catalog) per tenant name. The empty name
// holds the token of the default scope obtained by Connect; the assume-role
// token sits under the workload domain's name. Entries are never aged out
// here: the wrapper judges expiry and replaces them.
#pragma once

#include <map>
#include <string>

#include "foundation/records/openstackRecords.h"
#include "platform/evEvent.h"

class TQKeystoneCache : public EvEvent {
public:
    TQKeystoneCache() = default;
    ~TQKeystoneCache() override;
    TQKeystoneCache(const TQKeystoneCache&) = delete;
    TQKeystoneCache& operator=(const TQKeystoneCache&) = delete;

    void CacheAccessInfoForTenant(const std::string& tenant, const OpenStackSDKWrapper::SAccessInfoLib& info);
    void DecacheAccessInfoForTenant(const std::string& tenant);
    // Forgets every tenant's entry, for a connection under other credentials.
    void DecacheAll();

    bool GetAccessInfoForTenant(const std::string& tenant, OpenStackSDKWrapper::SAccessInfoLib& info) const;
    bool GetTokenInfoForTenant(const std::string& tenant, OpenStackSDKWrapper::STokenInfoLib& token) const;
    // The user of the default-scope token; empty when there is none.
    std::string GetUserId() const;

private:
    std::map<std::string, OpenStackSDKWrapper::SAccessInfoLib> accessInfo;
};
