// Test access to the identity wrapper's parts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "identity/keystoneCache.h"
#include "identity/keystoneConnection.h"
#include "identity/keystoneQueries.h"
#include "identity/keystoneWrapper.h"
#include "platform/zrSleep.h"

namespace tqtest {

// The probe derives from the wrapper to make its protected mapping and lookup methods and its
// constructors public. It returns the wrapper's connection, cache, queries, tenant list and
// endpoint map by reference, so tests can drive or inspect them directly.
class KeystoneProbe : public TQKeystoneWrapper {
public:
    using TQKeystoneWrapper::_BuildEndpointMapping;
    using TQKeystoneWrapper::_GetEndpointAndToken;
    using TQKeystoneWrapper::TQKeystoneWrapper;

    TQKeystoneConnection& Connection() { return *connection; }
    TQKeystoneCache& Cache() { return *cache; }
    TQKeystoneQueries& Queries() { return *queries; }
    std::vector<OpenStackSDKWrapper::STenantInfoLib>& Tenants() { return tenantList; }
    const std::map<std::string, std::string>& EndpointMap() const { return endpointMap; }

    // The cached token of a tenant; empty record when there is none.
    OpenStackSDKWrapper::STokenInfoLib CachedToken(const std::string& tenant) {
        OpenStackSDKWrapper::STokenInfoLib token;
        cache->GetTokenInfoForTenant(tenant, token);
        return token;
    }
    // Only whether the cache holds a token for the tenant matters here, so the record itself is
    // discarded. The empty tenant name stands for the default-scope token.
    bool IsCached(const std::string& tenant) {
        OpenStackSDKWrapper::STokenInfoLib token;
        return cache->GetTokenInfoForTenant(tenant, token);
    }
};

}  // namespace tqtest
