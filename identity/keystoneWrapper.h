// The face of the identity client, the one object of it that others see:
// it connects with the caller's URL, user and password, keeps one token per
// tenant and renews it before it expires or after a 401, maps tenant names
// to ids, lists regions, and picks each service's endpoint from the catalog.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/openstackErrorHandler.h"
#include "foundation/records/openstackRecords.h"
#include "platform/evEvent.h"

class TQKeystoneParser;
class TQKeystoneQueries;
class TQKeystoneConnection;
class TQKeystoneCache;

enum OpenStackEndpointType { ENDPOINT_PUBLIC = 0, ENDPOINT_INTERNAL = 1, ENDPOINT_ADMIN = 2 };

class TQKeystoneWrapper : public EvEvent {
public:
    explicit TQKeystoneWrapper(TQOpenStackErrorState* state);
    ~TQKeystoneWrapper() override;
    TQKeystoneWrapper(const TQKeystoneWrapper&) = delete;
    TQKeystoneWrapper& operator=(const TQKeystoneWrapper&) = delete;

    bool Init();
    bool Connect(const std::string& url, const std::string& user, const std::string& password);
    bool ConnectWithXRole(const std::string& roleName, const std::string& domainName, const std::string& projectId);
    bool ReConnect(const std::string& tenant, std::string& token);

    bool GetAccessInfo();
    bool GetAccessInfoForTenant(const std::string& tenant, OpenStackSDKWrapper::SAccessInfoLib& info);
    bool GenerateTokenForTenant(const std::string& tenant, OpenStackSDKWrapper::SAccessInfoLib& info);
    bool IsTokenExpired(const std::string& tenant);

    bool GetTenantInfoList(std::vector<OpenStackSDKWrapper::STenantInfoLib>& tenants);
    bool GetTenantInfoList();
    bool GetTenantNameFromTenantId(const std::string& id, std::string& name);
    bool GetTenantIdFromTenantName(const std::string& name, std::string& id);
    // GetTenantIdFromTenantName for a request that needs the project: a name
    // the user has no project of is a failure, whose reason goes to the
    // error state as ReportMissingTenant writes it.
    bool ResolveTenantId(const std::string& name, std::string& id);
    // Writes, with no status, that the user has no project of that name or
    // id (either may be empty), naming the project whose id the name is,
    // since an id given for a name is a common slip. The tenant list must
    // have been read: its failure has a reason of its own.
    void ReportMissingTenant(const std::string& name, const std::string& id);
    bool GetRegionInfoList(const std::string& tenant, std::vector<OpenStackSDKWrapper::SRegionInfoLib>& regions);

    bool GetEndpointAndToken(const std::string& service, const std::string& tenant, const std::string& region,
                             std::string& endpoint, std::string& token);
    bool GetEndpointAndToken(const std::string& service, const std::string& endpoint, const std::string& tenant,
                             const std::string& region, std::string& endpointOut, std::string& token);
    bool SelectEndpointVersion(const std::string& service, const std::string& region,
                               OpenStackSDKWrapper::SAccessInfoLib& info,
                               OpenStackSDKWrapper::SServiceCatalogInfoLib& entry);

    std::string GetXDomainName() const { return xDomainName; }

protected:
    bool _GetEndpointAndToken(const OpenStackSDKWrapper::SAccessInfoLib& info,
                              const OpenStackSDKWrapper::SServiceCatalogInfoLib& entry, const std::string& service,
                              const std::string& tenant, const std::string& region, std::string& endpoint,
                              std::string& token);
    bool _BuildEndpointMapping(const std::string& path);

    TQOpenStackErrorState* errorState;
    TQKeystoneParser* parser = nullptr;
    TQKeystoneQueries* queries = nullptr;
    TQKeystoneConnection* connection = nullptr;
    TQKeystoneCache* cache = nullptr;
    std::string user;
    std::string password;
    std::string xDomainName;
    OpenStackEndpointType endpointType = ENDPOINT_PUBLIC;
    std::vector<OpenStackSDKWrapper::STenantInfoLib> tenantList;
    std::map<std::string, std::string> endpointMap;

private:
    // Tries the URL variants of version and scheme; the default-scope token
    // of the first that works is cached. With probe, a URL that names its
    // scheme and no port is also tried on port 5000 when it reaches nothing.
    bool _ConnectVariants(const std::string& url, bool probe);
    // A new default-scope token at the connection's current URL, the cached
    // one dropped first: it is the one that has just been refused.
    bool _RenewDefaultScope();
    // Forgets everything obtained under other credentials or another URL.
    void _ForgetConnection();
    // The URL of an endpoint for the configured interface, from either
    // catalog version; empty when it has none.
    std::string _CandidateUrl(const OpenStackSDKWrapper::SEndpointInfoLib& endpoint) const;
    const char* _InterfaceName() const;
    // The URL of the entry's first endpoint in the region that can be used;
    // empty when it has none.
    std::string _UsableUrl(const OpenStackSDKWrapper::SServiceCatalogInfoLib& entry, const std::string& region) const;
    // Why no endpoint of the service can be had for the tenant in the region,
    // naming the regions where the tenant's catalog has one.
    std::string _NoEndpointReason(const std::string& service, const std::string& tenant, const std::string& region,
                                  const OpenStackSDKWrapper::SAccessInfoLib& info) const;
    // Logs a failure that no request caused and makes it the error state's
    // message, without the log line's component prefix and with no status.
    // Returns false.
    bool _Fail(const char* origin, const char* format, ...) TQ_PRINTF_FORMAT(3, 4);
    // The first tenant of the list whose field holds the value.
    const OpenStackSDKWrapper::STenantInfoLib* _FindTenant(std::string OpenStackSDKWrapper::STenantInfoLib::*field,
                                                           const std::string& value) const;

    // The error state used when the owner hands none.
    TQOpenStackErrorState ownErrorState;
    // The URL as the caller gave it to Connect.
    std::string connectUrl;
    // What renews the assume-role token: the request itself is repeated.
    std::string xRoleName;
    std::string xProjectId;
    // The last token request of GenerateTokenForTenant was answered 401.
    bool tokenRefused = false;
};
