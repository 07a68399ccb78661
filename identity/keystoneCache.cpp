/*
 * Keeps one access-info record per tenant name in a map. Caching a tenant that already has an
 * entry replaces it. The getters copy the stored record, or only its token, into the caller's
 * variable, and they return false, leaving that variable untouched, when the name is absent.
 * Nothing here checks a token's expiry.
 */
#include "identity/keystoneCache.h"

#include "platform/redact.h"

using namespace OpenStackSDKWrapper;

TQKeystoneCache::~TQKeystoneCache() { DebugLvl(TQ_ORIGIN, 2, "Deleting Keystone cache object"); }

void TQKeystoneCache::CacheAccessInfoForTenant(const std::string& tenant, const SAccessInfoLib& info) {
    DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : caching access info for tenant [%s], token id [%s]", tenant.c_str(),
             tq::redact::TokenPreview(info.token.id).c_str());
    // Assigning through operator[] inserts a new tenant or overwrites the earlier record whole,
    // catalog included.
    accessInfo[tenant] = info;
}

void TQKeystoneCache::DecacheAccessInfoForTenant(const std::string& tenant) {
    DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : decaching access info for tenant [%s]", tenant.c_str());
    accessInfo.erase(tenant);
}

void TQKeystoneCache::DecacheAll() {
    DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : decaching access info of every tenant");
    accessInfo.clear();
}

bool TQKeystoneCache::GetAccessInfoForTenant(const std::string& tenant, SAccessInfoLib& info) const {
    auto it = accessInfo.find(tenant);
    if (it == accessInfo.end()) return false;
    info = it->second;
    return true;
}

bool TQKeystoneCache::GetTokenInfoForTenant(const std::string& tenant, STokenInfoLib& token) const {
    auto it = accessInfo.find(tenant);
    if (it == accessInfo.end()) return false;
    token = it->second.token;
    return true;
}

std::string TQKeystoneCache::GetUserId() const {
    // An absent default-scope entry gives the same empty result as an entry whose user id is
    // empty, so callers cannot tell the two apart.
    auto it = accessInfo.find(std::string());
    return it == accessInfo.end() ? std::string() : it->second.token.user.id;
}
