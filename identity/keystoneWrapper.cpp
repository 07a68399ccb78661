#include "identity/keystoneWrapper.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/openstackEndpoints.h"
#include "identity/keystoneCache.h"
#include "identity/keystoneConnection.h"
#include "identity/keystoneParser.h"
#include "identity/keystoneQueries.h"
#include "platform/redact.h"
#include "platform/tqPlatformSettings.h"
#include "platform/zrSleep.h"

using namespace OpenStackSDKWrapper;

namespace {

// A token with this many seconds or fewer left is renewed before use.
const int64_t kRenewalMarginSec = 60;

// A loopback address in the catalog is the service's own view of itself.
bool IsUsableUrl(const std::string& url) { return !url.empty() && url.find("127.0.0.1") == std::string::npos; }

// The text of the endpoint map file, each URL in it without user
// information. Its URLs are often written without a scheme, which the log's
// own masking does not take for URLs; they part at blanks and at the "##"
// that ends an entry.
std::string WithoutUserInformation(const std::string& mapText) {
    std::string out, url;
    auto flush = [&] {
        if (!url.empty()) out += tq::redact::UrlWithoutCredentials(url);
        url.clear();
    };
    for (std::size_t i = 0; i < mapText.size(); ++i) {
        const bool blank = std::isspace(static_cast<unsigned char>(mapText[i])) != 0;
        if (!blank && mapText.compare(i, 2, "##") != 0) {
            url += mapText[i];
            continue;
        }
        flush();
        out += blank ? mapText.substr(i, 1) : mapText.substr(i++, 2);
    }
    flush();
    return out;
}

}  // namespace

TQKeystoneWrapper::TQKeystoneWrapper(TQOpenStackErrorState* state) : errorState(state ? state : &ownErrorState) {
    std::string type = "public";
    TQPlatformSettings platform;
    platform.getChoice("VirtualServer", "sOpenStackEndpointType", &type, {"public", "internal", "admin"});
    if (type == "internal")
        endpointType = ENDPOINT_INTERNAL;
    else if (type == "admin")
        endpointType = ENDPOINT_ADMIN;
    else
        endpointType = ENDPOINT_PUBLIC;
    Debug(TQ_ORIGIN, "[KEYSTONE] : Will use endpoint type [%d]", static_cast<int>(endpointType));

    cache = new TQKeystoneCache();
    parser = new TQKeystoneParser();
    connection = new TQKeystoneConnection(errorState, cache);
    queries = new TQKeystoneQueries(connection, parser);
}

TQKeystoneWrapper::~TQKeystoneWrapper() {
    DebugLvl(TQ_ORIGIN, 2, "Deleting Keystone wrapper object");
    delete cache;
    delete queries;
    delete parser;
    delete connection;
}

bool TQKeystoneWrapper::Init() {
    std::string mapFile;
    TQPlatformSettings platform;
    platform.getString("VirtualServer", "sEndpointMapFilePath", &mapFile);
    if (!mapFile.empty() && !_BuildEndpointMapping(mapFile)) return false;
    return connection->Init();
}

// ---------------------------------------------------------------------------
// Connection and renewal

bool TQKeystoneWrapper::Connect(const std::string& givenUrl, const std::string& userName,
                                const std::string& userPassword) {
    const std::string url = FXString::Trimmed(givenUrl);
    // Tokens, tenants and the workload domain of other credentials must not
    // serve this connection.
    bool same = url == connectUrl && userName == user && userPassword == password;
    if (!same) _ForgetConnection();
    connectUrl = url;
    user = userName;
    password = userPassword;
    // Typed raw, an '@' in the user information followed by '/', '?' or '#'
    // makes the HTTP client end the authority early and take what follows
    // the '@' for the host: part of the password would go to the name
    // resolver, or the request to another host.
    const std::string userInformation = tq::redact::UrlUserInformation(url);
    if (userInformation.find('@') != std::string::npos && userInformation.find_first_of("/?#") != std::string::npos)
        return _Fail(TQ_ORIGIN,
                     "[KEYSTONE] : The identity URL [%s] holds '@' and '/', '?' or '#' unescaped in its user "
                     "information, which would be read as part of the host: percent-encode the user information "
                     "('@' as %%40, '/' as %%2F, '?' as %%3F, '#' as %%23)",
                     tq::redact::UrlWithoutCredentials(url).c_str());
    // Connected before with the same arguments: the cached token belongs to
    // the variant that worked, which must stay the one in use.
    STokenInfoLib connected;
    if (same && cache->GetTokenInfoForTenant(std::string(), connected))
        return _ConnectVariants(connection->GetUrl(), false);
    return _ConnectVariants(url, true);
}

void TQKeystoneWrapper::_ForgetConnection() {
    cache->DecacheAll();
    tenantList.clear();
    xDomainName.clear();
    xRoleName.clear();
    xProjectId.clear();
}

bool TQKeystoneWrapper::_ConnectVariants(const std::string& url, bool probe) {
    struct Variant {
        APIVersion version;
        bool secure;
    };
    static const Variant kVariants[] = {{API_V3, true}, {API_V3, false}, {API_V2, true}, {API_V2, false}};
    std::string scheme, host, port, path;
    TQKeystoneConnection::CrackUrl(url, scheme, host, port, path);
    const bool schemeNamed = !scheme.empty();
    // A URL that names its scheme and no port is tried on the scheme's own
    // port, and on the identity port only where that reaches nothing.
    const std::string identityPortUrl = probe ? TQKeystoneConnection::WithIdentityPort(url) : std::string();
    bool typedUrlUnreachable = false;
    // For a URL without scheme, the password goes over plain http only to a
    // peer that showed it serves plain http: its https attempt got an answer
    // that is not TLS at all (a Keystone serving plain http on that port), or
    // it closed the handshake without a word (as uwsgi's http socket does)
    // and then answered a GET of the version document, sent over plain http
    // with no credential, with the identity service's document. A TLS alert,
    // a certificate that fails verification, a silent peer, or any HTTP
    // answer to https may mean someone in between, or a service that speaks
    // https; reaching nothing leaves nothing to try: then no plain http for
    // any version.
    bool plainHttpRefused = false;  // for every version
    bool plainHttpAllowed = true;   // for the version of the last https attempt
    bool plainHttpSkipped = false;
    // The refusal was a failed TLS handshake, behind which a plain http
    // service may hide: the message says how to ask for plain http.
    bool handshakeRefused = false;
    bool anyAccepted = false;
    for (const Variant& variant : kVariants) {
        if (!variant.secure && !schemeNamed && !plainHttpAllowed) {
            plainHttpSkipped = true;
            continue;
        }
        for (const std::string* form : {&url, &identityPortUrl}) {
            if (form->empty() || (form == &url && typedUrlUnreachable)) continue;
            if (!connection->Connect(*form, variant.version, variant.secure)) break;
            anyAccepted = true;
            if (GetAccessInfo()) return true;
            const TQTransportFailure failure = connection->LastTransportFailure();
            if (variant.secure && !schemeNamed && !plainHttpRefused) {
                if (failure.PeerSpeaksNoTls()) {
                    plainHttpAllowed = true;
                } else if (failure.PeerClosedHandshake()) {
                    plainHttpAllowed = connection->ServesVersionDocumentOverPlainHttp();
                } else {
                    plainHttpAllowed = false;
                    plainHttpRefused = true;
                }
                handshakeRefused = failure.TlsHandshakeFailed();
                if (!plainHttpAllowed)
                    Debug(TQ_ORIGIN, "[KEYSTONE] : [%s] did not show a plain http identity service: not trying http",
                          tq::redact::UrlWithoutCredentials(connection->GetUrl()).c_str());
            }
            // Only a typed URL that reached nothing gives way to the identity port.
            if (form != &url || identityPortUrl.empty() || !failure.NoConnection()) break;
            typedUrlUnreachable = true;
            Debug(TQ_ORIGIN, "[KEYSTONE] : [%s] reached nothing: trying port 5000",
                  tq::redact::UrlWithoutCredentials(connection->GetUrl()).c_str());
        }
    }
    const std::string shownUrl = tq::redact::UrlWithoutCredentials(url);
    if (!anyAccepted) {
        connection->SetErrorCode(0);
        connection->SetErrorMessage(FXString::Format(
            "[KEYSTONE] : The identity URL [%s] names no identity API version: its path must hold /v3 or /v2.0",
            shownUrl.c_str()));
    } else if (plainHttpSkipped && handshakeRefused && connection->GetErrorCode() == 0) {
        connection->SetErrorMessage(connection->GetErrorMessage() +
                                    " (plain http is not tried for a URL without scheme unless the server shows it "
                                    "does not speak TLS, or closes the TLS handshake and serves the identity version "
                                    "document over plain http: write http:// to use plain http)");
    } else if (typedUrlUnreachable) {
        // The message names port 5000, which the caller never wrote.
        connection->SetErrorMessage(connection->GetErrorMessage() + " (port 5000 was tried because [" + shownUrl +
                                    "] reached nothing)");
    }
    Error(TQ_ORIGIN, "[KEYSTONE] : Failed to connect to [%s] as user [%s]", shownUrl.c_str(), user.c_str());
    return false;
}

bool TQKeystoneWrapper::GetAccessInfo() {
    SAccessInfoLib info;
    if (!GetAccessInfoForTenant(std::string(), info)) return false;
    Debug(TQ_ORIGIN, "[KEYSTONE] : Successfully connected to [%s] Version [%d]",
          tq::redact::UrlWithoutCredentials(connection->GetUrl()).c_str(),
          static_cast<int>(connection->GetKeystoneAPIVersion()));
    return true;
}

bool TQKeystoneWrapper::ReConnect(const std::string& tenant, std::string& token) {
    if (tenant.empty()) {
        if (!_RenewDefaultScope()) return false;
        STokenInfoLib renewed;
        cache->GetTokenInfoForTenant(tenant, renewed);
        token = renewed.id;
        return true;
    }
    SAccessInfoLib record;
    if (!cache->GetAccessInfoForTenant(tenant, record)) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Failed to get access info for tenant [%s] from cache", tenant.c_str());
        return false;
    }
    if (!GenerateTokenForTenant(tenant, record)) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Failed to get new token for tenant [%s]", tenant.c_str());
        if (!tokenRefused) return false;
        if (!_RenewDefaultScope()) return false;
        if (!GenerateTokenForTenant(tenant, record)) return false;
    }
    token = record.token.id;
    Debug(TQ_ORIGIN, "[KEYSTONE] : Successfully RE-CONNECTED to [%s] Version [%d]",
          tq::redact::UrlWithoutCredentials(connection->GetUrl()).c_str(),
          static_cast<int>(connection->GetKeystoneAPIVersion()));
    return true;
}

bool TQKeystoneWrapper::_RenewDefaultScope() {
    if (connection->GetUrl().empty()) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Not connected to the identity service: nothing to re-connect");
        return false;
    }
    cache->DecacheAccessInfoForTenant(std::string());
    // The form of the URL that answered before: no probing again.
    return _ConnectVariants(connection->GetUrl(), false);
}

// ---------------------------------------------------------------------------
// Tokens

bool TQKeystoneWrapper::GetAccessInfoForTenant(const std::string& tenant, SAccessInfoLib& info) {
    bool cached = cache->GetAccessInfoForTenant(tenant, info);
    if (cached && !IsTokenExpired(tenant)) return true;
    bool generated = GenerateTokenForTenant(tenant, info);
    // A refused tenant token request may be the default-scope token's fault
    // (it goes along): renew that when it is expiring and try once more.
    if (!generated && cached && !tenant.empty() && tokenRefused) {
        SAccessInfoLib defaultScope;
        generated = GetAccessInfoForTenant(std::string(), defaultScope) && GenerateTokenForTenant(tenant, info);
    }
    if (!generated) {
        Error(TQ_ORIGIN, "Failed to generate token for [%s]", tenant.c_str());
        return false;
    }
    if (cached)
        DebugLvl(TQ_ORIGIN, 2, "Token RE-GENERATED for [%s]", tenant.c_str());
    else
        DebugLvl(TQ_ORIGIN, 2, "Token GENERATED for [%s]", tenant.c_str());
    return true;
}

bool TQKeystoneWrapper::IsTokenExpired(const std::string& tenant) {
    STokenInfoLib token;
    if (!cache->GetTokenInfoForTenant(tenant, token)) {
        Error(TQ_ORIGIN, "[KEYSTONE] : TokenInfo not found in the cache for tenant [%s]", tenant.c_str());
        return false;
    }
    int64_t timeLeft = token.lifetime - (static_cast<int64_t>(tq::clock::Now()) - token.obtainedAt);
    DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : timeLeftToExpire: [%ld]", static_cast<long>(timeLeft));
    if (timeLeft > kRenewalMarginSec) return false;
    if (tenant.empty())
        Debug(TQ_ORIGIN, "[KEYSTONE] : Token for user [%s] has EXPIRED", token.user.name.c_str());
    else
        Debug(TQ_ORIGIN, "[KEYSTONE] : Token for tenant [%s] has EXPIRED", tenant.c_str());
    return true;
}

bool TQKeystoneWrapper::GenerateTokenForTenant(const std::string& tenant, SAccessInfoLib& info) {
    tokenRefused = false;
    // The workload project is reached only by assuming the role again: the
    // service refuses a password token of this user scoped to it.
    bool assumeRole = !xDomainName.empty() && tenant == xDomainName;
    std::string scopeId = tenant;
    if (!assumeRole && connection->GetKeystoneAPIVersion() == API_V3 && !tenant.empty()) {
        if (!ResolveTenantId(tenant, scopeId)) {
            Error(TQ_ORIGIN, "[KEYSTONE] : Failed to get id for tenant [%s]", tenant.c_str());
            return false;
        }
    }
    cache->DecacheAccessInfoForTenant(tenant);
    const uint64_t writes = errorState->writes;
    bool ok = assumeRole ? queries->GetAccessInfoForXRole(xRoleName, xDomainName, xProjectId, user, password, info)
                         : queries->GetAccessInfo(scopeId, user, password, info);
    if (!ok) {
        tokenRefused = queries->IsUnauthorizedError();
        // The identity service's refusal names no project, and a step that
        // failed before sending may have said nothing at all.
        const std::string scope = tenant.empty() ? "User [" + user + "] got no token"
                                                 : "User [" + user + "] got no token for project [" + tenant + "]";
        if (errorState->writes == writes)
            connection->SetErrorWithoutStatus(scope);
        else if (!tenant.empty())
            connection->SetErrorMessage(scope + ": " + connection->GetErrorMessage());
        return false;
    }
    cache->CacheAccessInfoForTenant(tenant, info);
    return true;
}

bool TQKeystoneWrapper::ConnectWithXRole(const std::string& roleName, const std::string& domainName,
                                         const std::string& projectId) {
    if (!GetTenantInfoList()) return false;
    // One entry per workload project, however often the role is assumed, so
    // that project listings show it once.
    bool listed = false;
    for (const STenantInfoLib& t : tenantList) listed = listed || (t.id == projectId && t.name == domainName);
    if (!listed) {
        STenantInfoLib workload;
        workload.id = projectId;
        workload.name = domainName;
        tenantList.push_back(workload);
    }

    SAccessInfoLib record;
    if (!queries->GetAccessInfoForXRole(roleName, domainName, projectId, user, password, record)) {
        Error(TQ_ORIGIN, "Failed to generate token for domain [%s], project [%s]", domainName.c_str(),
              projectId.c_str());
        return false;
    }
    Debug(TQ_ORIGIN, "GENERATED token for xrole_name [%s] using project id [%s]", roleName.c_str(), projectId.c_str());
    cache->CacheAccessInfoForTenant(domainName, record);
    Debug(TQ_ORIGIN, "SAVEED tenant id [%s] to CACHE", domainName.c_str());
    xDomainName = domainName;
    xRoleName = roleName;
    xProjectId = projectId;
    return true;
}

// ---------------------------------------------------------------------------
// Tenants and regions

bool TQKeystoneWrapper::GetTenantInfoList() {
    if (!tenantList.empty()) return true;
    std::string userId = cache->GetUserId();
    if (userId.empty() && connection->GetKeystoneAPIVersion() == API_V3) {
        // The projects are listed by user id, which the default-scope token
        // carries: get one when it is missing.
        SAccessInfoLib defaultScope;
        if (GetAccessInfoForTenant(std::string(), defaultScope)) userId = cache->GetUserId();
    }
    if (queries->GetTenantInfoList(userId, tenantList)) return true;
    if (!queries->IsUnauthorizedError()) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Failed to get the tenant list");
        return false;
    }
    Debug(TQ_ORIGIN, "Authorization Failed, re-connecting...");
    std::string token;
    if (!ReConnect(std::string(), token)) {
        Error(TQ_ORIGIN, "Re-connection failed");
        return false;
    }
    DebugLvl(TQ_ORIGIN, 2, "Token RE-GENERATED");
    if (queries->GetTenantInfoList(userId, tenantList)) return true;
    Error(TQ_ORIGIN, "[KEYSTONE] : Failed to get the tenant list");
    return false;
}

bool TQKeystoneWrapper::GetTenantInfoList(std::vector<STenantInfoLib>& tenants) {
    if (!GetTenantInfoList()) return false;
    tenants = tenantList;
    return true;
}

const STenantInfoLib* TQKeystoneWrapper::_FindTenant(std::string STenantInfoLib::*field,
                                                     const std::string& value) const {
    for (const STenantInfoLib& tenant : tenantList)
        if (tenant.*field == value) return &tenant;
    return nullptr;
}

bool TQKeystoneWrapper::GetTenantNameFromTenantId(const std::string& id, std::string& name) {
    if (!GetTenantInfoList()) return false;
    const STenantInfoLib* found = _FindTenant(&STenantInfoLib::id, id);
    if (!found) return false;
    name = found->name;
    return true;
}

bool TQKeystoneWrapper::GetTenantIdFromTenantName(const std::string& name, std::string& id) {
    if (!GetTenantInfoList()) return false;
    const STenantInfoLib* found = _FindTenant(&STenantInfoLib::name, name);
    if (!found) return false;
    id = found->id;
    return true;
}

bool TQKeystoneWrapper::ResolveTenantId(const std::string& name, std::string& id) {
    if (!GetTenantInfoList()) return false;
    const STenantInfoLib* found = _FindTenant(&STenantInfoLib::name, name);
    if (!found) {
        ReportMissingTenant(name, std::string());
        return false;
    }
    id = found->id;
    return true;
}

void TQKeystoneWrapper::ReportMissingTenant(const std::string& name, const std::string& id) {
    std::string text;
    if (name.empty() && id.empty())
        text = "No project was named";
    else if (name.empty())
        text = "Project id [" + id + "] not found for user [" + user + "]";
    else if (id.empty())
        text = "Project [" + name + "] not found for user [" + user + "]";
    else
        text = "Project [" + name + "] with id [" + id + "] not found for user [" + user + "]";
    if (!name.empty()) {
        if (const STenantInfoLib* named = _FindTenant(&STenantInfoLib::id, name))
            text += ": that is the id of project [" + named->name + "], where a project name is expected";
    }
    connection->SetErrorWithoutStatus(text);
}

bool TQKeystoneWrapper::GetRegionInfoList(const std::string& tenant, std::vector<SRegionInfoLib>& regions) {
    SAccessInfoLib info;
    if (!GetAccessInfoForTenant(tenant, info)) return false;
    std::vector<std::string> seen;
    for (const SServiceCatalogInfoLib& entry : info.serviceCatalog)
        for (const SEndpointInfoLib& endpoint : entry.endpoints) {
            if (std::find(seen.begin(), seen.end(), endpoint.region) != seen.end()) continue;
            seen.push_back(endpoint.region);
            SRegionInfoLib region;
            region.name = endpoint.region;
            regions.push_back(region);
        }
    return true;
}

// ---------------------------------------------------------------------------
// Endpoints

const char* TQKeystoneWrapper::_InterfaceName() const {
    switch (endpointType) {
        case ENDPOINT_INTERNAL: return "internal";
        case ENDPOINT_ADMIN: return "admin";
        default: return "public";
    }
}

std::string TQKeystoneWrapper::_CandidateUrl(const SEndpointInfoLib& endpoint) const {
    // Version 3 catalogs give one URL per interface, version 2.0 three URLs
    // per endpoint.
    if (!endpoint.url.empty() && endpoint.interface == _InterfaceName()) return endpoint.url;
    switch (endpointType) {
        case ENDPOINT_INTERNAL: return endpoint.internalURL;
        case ENDPOINT_ADMIN: return endpoint.adminURL;
        default: return endpoint.publicURL;
    }
}

std::string TQKeystoneWrapper::_UsableUrl(const SServiceCatalogInfoLib& entry, const std::string& region) const {
    for (const SEndpointInfoLib& endpoint : entry.endpoints) {
        if (endpoint.region != region) continue;
        std::string url = _CandidateUrl(endpoint);
        DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : url_to_check = [%s]", tq::redact::UrlWithoutCredentials(url).c_str());
        if (IsUsableUrl(url)) return url;
    }
    return std::string();
}

bool TQKeystoneWrapper::GetEndpointAndToken(const std::string& service, const std::string& tenant,
                                            const std::string& region, std::string& endpoint, std::string& token) {
    SAccessInfoLib info;
    if (!GetAccessInfoForTenant(tenant, info)) return false;
    SServiceCatalogInfoLib entry;
    if (!SelectEndpointVersion(service, region, info, entry)) {
        const std::string reason = _NoEndpointReason(service, tenant, region, info);
        Error(TQ_ORIGIN, "[KEYSTONE] : Failed to filter service catalog for service [%s]: %s", service.c_str(),
              reason.c_str());
        connection->SetErrorWithoutStatus(reason);
        return false;
    }
    return _GetEndpointAndToken(info, entry, service, tenant, region, endpoint, token);
}

bool TQKeystoneWrapper::GetEndpointAndToken(const std::string& service, const std::string& endpoint,
                                            const std::string& tenant, const std::string&, std::string& endpointOut,
                                            std::string& token) {
    SAccessInfoLib info;
    if (!GetAccessInfoForTenant(tenant, info)) return false;
    endpointOut = endpoint;
    token = info.token.id;
    DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : Set endpoint [%s] for service [%s]",
             tq::redact::UrlWithoutCredentials(endpoint).c_str(), service.c_str());
    return true;
}

bool TQKeystoneWrapper::SelectEndpointVersion(const std::string& service, const std::string& region,
                                              SAccessInfoLib& info, SServiceCatalogInfoLib& entry) {
    auto accepted = supportedEndpointsMap.find(service);
    if (accepted == supportedEndpointsMap.end()) return false;
    for (const std::string& type : accepted->second)
        for (const SServiceCatalogInfoLib& candidate : info.serviceCatalog) {
            if (candidate.type != type || _UsableUrl(candidate, region).empty()) continue;
            DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : Selecting endpoint [%s] for type [%s]", type.c_str(), service.c_str());
            entry = candidate;
            return true;
        }
    return false;
}

bool TQKeystoneWrapper::_GetEndpointAndToken(const SAccessInfoLib& info, const SServiceCatalogInfoLib& entry,
                                             const std::string& service, const std::string& tenant,
                                             const std::string& region, std::string& endpoint, std::string& token) {
    std::string tenantId;
    if (!ResolveTenantId(tenant, tenantId)) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Tenant [%s] is not among the user's tenants", tenant.c_str());
        return false;
    }
    // The same endpoint that made the entry acceptable, not merely the first
    // one in the region.
    std::string url = _UsableUrl(entry, region);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.empty()) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Could not find an endpoint for service [%s] tenant [%s] region [%s]",
              service.c_str(), tenant.c_str(), region.c_str());
        connection->SetErrorWithoutStatus(_NoEndpointReason(service, tenant, region, info));
        return false;
    }
    auto suffix = endpointRequiresTenantIdSuffix.find(service);
    if (suffix != endpointRequiresTenantIdSuffix.end() && suffix->second && url.find(tenantId) == std::string::npos) {
        url += "/" + tenantId;
        DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : Append tenant ID [%s] - new endpoint [%s] for service [%s]",
                 tenantId.c_str(), tq::redact::UrlWithoutCredentials(url).c_str(), service.c_str());
    }
    for (const auto& mapping : endpointMap) {
        std::size_t at = url.find(mapping.first);
        if (at == std::string::npos) continue;
        Debug(TQ_ORIGIN, "[KEYSTONE] : [%s] found in [%s] for service [%s], replacing with [%s]",
              tq::redact::UrlWithoutCredentials(mapping.first).c_str(), tq::redact::UrlWithoutCredentials(url).c_str(),
              service.c_str(), tq::redact::UrlWithoutCredentials(mapping.second).c_str());
        url.replace(at, mapping.first.size(), mapping.second);
        break;
    }
    endpoint = url;
    token = info.token.id;
    DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : selected endpoint [%s] for service [%s] token [%s]",
             tq::redact::UrlWithoutCredentials(endpoint).c_str(), service.c_str(),
             tq::redact::TokenPreview(token).c_str());
    return true;
}

std::string TQKeystoneWrapper::_NoEndpointReason(const std::string& service, const std::string& tenant,
                                                 const std::string& region, const SAccessInfoLib& info) const {
    if (tenant.empty()) return "No project was named for a request to the " + service + " service";
    std::string text = "No " + service + " endpoint";
    if (endpointType != ENDPOINT_PUBLIC) text += std::string(" of interface [") + _InterfaceName() + "]";
    text += " for project [" + tenant + "] in region [" + region + "]";
    // A misnamed region is the usual cause: name those that would serve.
    // An endpoint skipped here for its loopback address would look usable
    // to whoever reads the catalog: say why it was not taken.
    std::vector<std::string> regions, skipped;
    auto accepted = supportedEndpointsMap.find(service);
    if (accepted != supportedEndpointsMap.end()) {
        for (const std::string& type : accepted->second)
            for (const SServiceCatalogInfoLib& entry : info.serviceCatalog) {
                if (entry.type != type) continue;
                for (const SEndpointInfoLib& endpoint : entry.endpoints) {
                    const std::string url = _CandidateUrl(endpoint);
                    if (IsUsableUrl(url)) {
                        if (std::find(regions.begin(), regions.end(), endpoint.region) == regions.end())
                            regions.push_back(endpoint.region);
                    } else if (!url.empty() && endpoint.region == region) {
                        skipped.push_back(tq::redact::UrlWithoutCredentials(url));
                    }
                }
            }
    }
    // "[a]", "[a], [b]", ...
    auto bracketed = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) out += (out.empty() ? "[" : ", [") + item + "]";
        return out;
    };
    if (!skipped.empty())
        text += (skipped.size() == 1 ? ": its endpoint " : ": its endpoints ") + bracketed(skipped) +
                (skipped.size() == 1 ? " was" : " were") +
                " skipped, since a catalog URL on 127.0.0.1 is the service's address on its own host, never used from "
                "here";
    if (regions.empty()) return text;
    return text + (regions.size() == 1 ? "; it has one in region " : "; it has one in regions ") + bracketed(regions);
}

bool TQKeystoneWrapper::_Fail(const char* origin, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FXString::FormatV(format, args);
    va_end(args);
    Error(origin, "%s", text.c_str());
    connection->SetErrorWithoutStatus(MessageOfLogLine(text, "[KEYSTONE] : "));
    return false;
}

// ---------------------------------------------------------------------------
// Endpoint map file

bool TQKeystoneWrapper::_BuildEndpointMapping(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return _Fail(TQ_ORIGIN, "[KEYSTONE] : Endpoint mapping file [%s] does not exists", path.c_str());
    std::ifstream file(path, std::ios::binary);
    // A directory opens too, but has no content to read.
    const bool readable = file.is_open() && std::filesystem::is_regular_file(path, error);
    std::string content;
    if (readable) content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!readable || file.bad())
        return _Fail(TQ_ORIGIN, "[KEYSTONE] : Failed to read content from file [%s]", path.c_str());
    content = content.substr(0, content.find('\0'));
    Debug(TQ_ORIGIN, "[KEYSTONE] : Endpoint mapping file contents: [%s]", WithoutUserInformation(content).c_str());

    endpointMap.clear();
    std::size_t pos = 0;
    for (std::size_t end = content.find("##"); end != std::string::npos; pos = end + 2, end = content.find("##", pos)) {
        // Blanks and line ends around an entry and its two parts are layout,
        // so that a file may hold one entry per line.
        std::string entry = FXString::Trimmed(content.substr(pos, end - pos));
        if (entry.empty())
            return _Fail(TQ_ORIGIN, "[KEYSTONE] : Empty source endpoint in mapping file [%s]", path.c_str());
        std::size_t blank = entry.find(' ');
        if (blank == std::string::npos)
            return _Fail(TQ_ORIGIN, "[KEYSTONE] : Wrong endpoint mapping format at [%s]. It must be separated by space",
                         WithoutUserInformation(entry).c_str());
        std::string source = FXString::Trimmed(entry.substr(0, blank));
        std::string target = FXString::Trimmed(entry.substr(blank + 1));
        endpointMap[source] = target;
        Debug(TQ_ORIGIN, "[KEYSTONE] : Source endpoint:[%s], target endpoint [%s] added in map",
              tq::redact::UrlWithoutCredentials(source).c_str(), tq::redact::UrlWithoutCredentials(target).c_str());
    }
    if (endpointMap.empty())
        return _Fail(TQ_ORIGIN, "[KEYSTONE] : Failed to build endpoint map from file [%s]", path.c_str());
    return true;
}
