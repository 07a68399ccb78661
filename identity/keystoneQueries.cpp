/*
 * Builds the JSON bodies of the identity requests, sends them through the connection and reads the
 * answers with the parser. GetAccessInfo chooses the version-2.0 or version-3 request by the API
 * version that Connect set, so Connect must succeed first. A version-3 token takes its id from the
 * X-Subject-Token header, not from the body. The assume-role query first gets a domain token and
 * then posts with it. Each public query starts with ForgetLastAttempt, so IsUnauthorizedError
 * reflects only that query's own request.
 */
#include "identity/keystoneQueries.h"

#include <cctype>

#include "foundation/tqWmObject.h"
#include "identity/keystoneConnection.h"
#include "identity/keystoneParser.h"
#include "platform/redact.h"
#include "platform/tqPlatformSettings.h"
#include "platform/zrSleep.h"

using namespace OpenStackSDKWrapper;

namespace {

// Appended to the connection URL, which already ends in the version path, giving for example
// ".../v3/auth/tokens".
const char* const kTokensPathV3 = "/auth/tokens";
// Length of "X-Subject-Token:", the start of the captured header line.
const std::size_t kSubjectHeaderNameLength = 16;

// A user given as domain\name; without a backslash the domain is empty.
void SplitUser(const std::string& user, std::string& domain, std::string& name) {
    // Only the first backslash splits, so "a\b\c" gives domain "a" and name "b\c". "\alice" gives
    // an empty domain, which _GetAccessInfo_V3 treats as the default domain and
    // _GetAccessInfoForDomain refuses.
    std::size_t slash = user.find('\\');
    if (slash == std::string::npos) {
        domain.clear();
        name = user;
        return;
    }
    domain = user.substr(0, slash);
    name = user.substr(slash + 1);
}

std::vector<wmValue> OneMethod(const char* method) { return {wmValue(FXString::ToWstring(method))}; }

// {"methods": ["password"], "password": {"user": {"domain": ..., "name": ..., "password": ...}}}
wmObject PasswordIdentity(const wmObject& domain, const std::string& userName, const std::string& password) {
    TqWmObject userObject;
    userObject["domain"] = domain;
    userObject["name"] = userName;
    userObject["password"] = password;
    TqWmObject passwordObject;
    passwordObject["user"] = userObject;
    TqWmObject identity;
    identity["methods"] = OneMethod("password");
    identity["password"] = passwordObject;
    return identity.getObj();
}

// Wraps the result as {"auth": {"identity": identity, "scope": scope}} and serializes it.
std::string AuthBody(const wmObject& identity, const wmValue& scope) {
    TqWmObject auth;
    auth["identity"] = identity;
    auth["scope"] = scope;
    TqWmObject body;
    body["auth"] = auth;
    return TqJson::Serialize(body.getObj());
}

// {"project": project}
wmValue ProjectScope(const wmObject& project) {
    TqWmObject scope;
    scope["project"] = project;
    return scope.getObj();
}

wmObject NamedDomain(const std::string& name) {
    TqWmObject domain;
    domain["name"] = name;
    return domain.getObj();
}

// Reads up to maxDigits decimal digits (at least one) at pos.
bool ReadNumber(const std::string& text, std::size_t& pos, std::size_t maxDigits, int& out) {
    // The digit limit keeps out small; for "12345" with maxDigits 4, out is 1234 and pos stops on
    // '5', so the Expect that follows fails.
    std::size_t start = pos;
    out = 0;
    while (pos < text.size() && pos - start < maxDigits && std::isdigit(static_cast<unsigned char>(text[pos])))
        out = out * 10 + (text[pos++] - '0');
    return pos > start;
}

bool Expect(const std::string& text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

TQKeystoneQueries::TQKeystoneQueries(TQKeystoneConnection* identityConnection, TQKeystoneParser* identityParser)
    : connection(identityConnection), parser(identityParser) {}

bool TQKeystoneQueries::IsUnauthorizedError() { return connection->IsUnauthorizedError(); }

bool TQKeystoneQueries::GetAccessInfo(const std::string& tenant, const std::string& user, const std::string& password,
                                      SAccessInfoLib& info) {
    // A refusal is judged by the caller from this request's status alone.
    connection->ForgetLastAttempt();
    // Filled apart from info, so that a failed or unparsable request leaves the caller's record as
    // it was.
    SAccessInfoLib fresh;
    bool ok = false;
    switch (connection->GetKeystoneAPIVersion()) {
        case API_V2: ok = _GetAccessInfo_V2(tenant, user, password, fresh); break;
        case API_V3: ok = _GetAccessInfo_V3(tenant, user, password, fresh); break;
        // API_NONE, the value before any successful Connect, sends nothing.
        default: Error(TQ_ORIGIN, "[KEYSTONE] : Not connected to the identity service: no API version"); return false;
    }
    if (!ok) return false;
    // Times are set only on the record that will be returned, just before it is copied out.
    _SetTokenTimes(fresh.token);
    if (!tenant.empty())
        DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : Token for tenant [%s] will be RE-GENERATED after [%ld] seconds",
                 fresh.token.tenant.name.c_str(), static_cast<long>(fresh.token.lifetime));
    else
        DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : Token for user [%s] will be RE-GENERATED after [%ld] seconds",
                 user.c_str(), static_cast<long>(fresh.token.lifetime));
    info = fresh;
    return true;
}

bool TQKeystoneQueries::_GetAccessInfo_V2(const std::string& tenant, const std::string& user,
                                          const std::string& password, SAccessInfoLib& info) {
    TqWmObject credentials;
    credentials["password"] = password;
    credentials["username"] = user;
    TqWmObject auth;
    auth["passwordCredentials"] = credentials;
    // With no tenant, the body carries no tenantName, and the answer is an unscoped token.
    if (!tenant.empty()) auth["tenantName"] = tenant;
    TqWmObject body;
    body["auth"] = auth;
    std::string answer;
    if (!connection->POST("", "", "/tokens", TqJson::Serialize(body.getObj()), answer, false)) return false;
    // A fresh record: parsing appends the catalog, and a renewal must not
    // add a second copy behind the old endpoints.
    SAccessInfoLib fresh;
    if (!parser->ParseObject(answer, "access", fresh)) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Failed to read the token from the answer of [%s]",
              tq::redact::UrlWithoutCredentials(connection->GetUrl()).c_str());
        return false;
    }
    info = fresh;
    return true;
}

bool TQKeystoneQueries::_GetAccessInfo_V3(const std::string& tenant, const std::string& user,
                                          const std::string& password, SAccessInfoLib& info) {
    std::string domainName, userName;
    SplitUser(user, domainName, userName);
    TqWmObject domain;
    // A user given without a domain is looked up in the domain with id "default".
    if (!domainName.empty())
        domain["name"] = domainName;
    else
        domain["id"] = "default";

    wmValue scope;
    TqWmObject project;
    std::string defaultProject;
    // A tenant is matched by project id. Without one, the configured default project is matched by
    // name inside the user's domain, and when no default project is configured the scope is the
    // string "unscoped".
    if (!tenant.empty()) {
        project["id"] = tenant;
        scope = ProjectScope(project.getObj());
    } else {
        TQPlatformSettings platform;
        platform.getString("VirtualServer", "sOpenStackDefaultProjectForToken", &defaultProject);
        if (defaultProject.empty()) {
            scope = wmValue(std::wstring(L"unscoped"));
        } else {
            project["domain"] = domain;
            project["name"] = defaultProject;
            scope = ProjectScope(project.getObj());
        }
    }
    std::string answer;
    if (!connection->POST("", "", kTokensPathV3, AuthBody(PasswordIdentity(domain.getObj(), userName, password), scope),
                          answer, false)) {
        // Keystone answers a project it cannot find with the same bare 401
        // as a wrong password.
        if (!defaultProject.empty() && connection->IsUnauthorizedError())
            _DefaultProjectRefused(defaultProject, domainName);
        return false;
    }
    STokenInfoLib token;
    if (!_ReadV3Token(answer, token)) return false;
    // Reset first, so that no field of an earlier record survives; the catalog comes from the
    // token object.
    info = SAccessInfoLib();
    info.token = token;
    info.serviceCatalog = token.catalog;
    return true;
}

void TQKeystoneQueries::_DefaultProjectRefused(const std::string& name, const std::string& domainName) {
    // Names the domain that _GetAccessInfo_V3 actually used when the user gave none.
    const std::string domain = domainName.empty() ? "default" : domainName;
    const std::string message = FXString::Format(
        "[KEYSTONE] : The identity service refused a token for project [%s] of domain [%s], which "
        "sOpenStackDefaultProjectForToken names: no such project, no role of the user on it, or a wrong user name "
        "or password (HTTP 401)",
        name.c_str(), domain.c_str());
    Error(TQ_ORIGIN, "%s", message.c_str());
    connection->SetErrorMessage(MessageOfLogLine(message, "[KEYSTONE] : "));
}

bool TQKeystoneQueries::_ReadV3Token(const std::string& answer, STokenInfoLib& token) {
    if (!parser->ParseObject(answer, "token", token)) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Failed to read the token from the answer of [%s]",
              tq::redact::UrlWithoutCredentials(connection->GetUrl()).c_str());
        return false;
    }
    // The connection clears the captured header before each request, so
    // what is there came with this answer. The id keeps the blank after the
    // header's colon: "X-Auth-Token:" followed by it reads as a header line.
    std::string header = connection->getSubjectToken();
    // For example, "X-Subject-Token:   " trims to empty and is refused; "X-Subject-Token: abc"
    // passes with id " abc".
    if (header.size() <= kSubjectHeaderNameLength ||
        FXString::Trimmed(header.substr(kSubjectHeaderNameLength)).empty()) {
        std::string message =
            FXString::Format("[KEYSTONE] : The token answer of [%s] carries no token id in its X-Subject-Token header",
                             tq::redact::UrlWithoutCredentials(connection->GetUrl()).c_str());
        Error(TQ_ORIGIN, "%s", message.c_str());
        // The HTTP request itself succeeded, so the error carries a message but no status.
        connection->SetErrorWithoutStatus(message);
        return false;
    }
    token.id = header.substr(kSubjectHeaderNameLength);
    return true;
}

void TQKeystoneQueries::_SetTokenTimes(STokenInfoLib& token) {
    // The receipt time is the local clock's reading now, independent of the server's issue time.
    token.obtainedAt = tq::clock::Now();
    time_t expires = 0, issued = 0;
    bool expiresRead = _convertISO8601ToTime(token.expiresAt, expires);
    bool issuedRead = _convertISO8601ToTime(token.issuedAt, issued);
    // Issued at ...T10:00:00Z and expiring at ...T11:00:00Z on the same day gives a lifetime of
    // 3600. If either time fails to parse, the lifetime is 0.
    token.lifetime = expiresRead && issuedRead ? static_cast<int64_t>(expires - issued) : 0;
}

bool TQKeystoneQueries::_convertISO8601ToTime(const std::string& text, time_t& t) {
    std::tm fields{};
    std::size_t pos = 0;
    int year, month, day, hour, minute, second;
    // Stops at the first field that is missing or malformed; whatever follows the seconds is never
    // looked at.
    bool read = ReadNumber(text, pos, 4, year) && Expect(text, pos, '-') && ReadNumber(text, pos, 2, month) &&
                Expect(text, pos, '-') && ReadNumber(text, pos, 2, day) && Expect(text, pos, 'T') &&
                ReadNumber(text, pos, 2, hour) && Expect(text, pos, ':') && ReadNumber(text, pos, 2, minute) &&
                Expect(text, pos, ':') && ReadNumber(text, pos, 2, second);
    // The fraction, of whatever length, and what follows it do not matter.
    if (!read || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        Error(TQ_ORIGIN, "[KEYSTONE] : Failed to parse time string [%s]", text.c_str());
        return false;
    }
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, so daylight saving plays no part.
    fields.tm_isdst = 0;
    t = timegm(&fields);
    DebugLvl(TQ_ORIGIN, 2, "[KEYSTONE] : Converted strTime [%s] ==> [%ld]", text.c_str(), static_cast<long>(t));
    return true;
}

bool TQKeystoneQueries::GetTenantInfoList(const std::string& userId, std::vector<STenantInfoLib>& tenants) {
    // Without a user id or a version nothing is sent, and the 401 of an
    // earlier token request must not read as this listing's refusal.
    connection->ForgetLastAttempt();
    std::string path, key;
    switch (connection->GetKeystoneAPIVersion()) {
        case API_V2:
            path = "/tenants";
            key = "tenants";
            break;
        case API_V3:
            if (userId.empty()) {
                Error(TQ_ORIGIN, "[KEYSTONE] : No user id to list the projects of");
                return false;
            }
            // The user id is URL-encoded before it goes into the path.
            path = "/users/" + connection->UrlEncode(userId) + "/projects";
            key = "projects";
            break;
        default: Error(TQ_ORIGIN, "[KEYSTONE] : Not connected to the identity service: no API version"); return false;
    }
    std::string answer;
    if (!connection->GET("", "", path, answer, false)) return false;
    // The parser appends to tenants, so entries already in the vector stay ahead of the new ones.
    return parser->ParseList(answer, key, tenants);
}

bool TQKeystoneQueries::_GetAccessInfoForDomain(const std::string& user, const std::string& password,
                                                SAccessInfoLib& info) {
    std::string domainName, userName;
    SplitUser(user, domainName, userName);
    // Nothing is sent and no error is set here, so after the caller's ForgetLastAttempt,
    // IsUnauthorizedError reads false.
    if (domainName.empty()) return false;
    TqWmObject domainScope;
    // Both the user lookup and the scope use the domain by name.
    domainScope["domain"] = NamedDomain(domainName);
    Debug(TQ_ORIGIN, "[KEYSTONE] : Sending POST request to get token for domain [%s]", domainName.c_str());
    std::string answer;
    if (!connection->POST(
            "", "", kTokensPathV3,
            AuthBody(PasswordIdentity(NamedDomain(domainName), userName, password), wmValue(domainScope.getObj())),
            answer, false))
        return false;
    STokenInfoLib token;
    if (!_ReadV3Token(answer, token)) return false;
    info.token = token;
    return true;
}

bool TQKeystoneQueries::GetAccessInfoForXRole(const std::string& roleName, const std::string& domainName,
                                              const std::string& projectId, const std::string& user,
                                              const std::string& password, SAccessInfoLib& info) {
    connection->ForgetLastAttempt();
    SAccessInfoLib domainAccess;
    // The domain token serves only as the header of the next request; it is neither cached nor
    // given times.
    if (!_GetAccessInfoForDomain(user, password, domainAccess)) return false;
    Debug(TQ_ORIGIN, "[KEYSTONE] : sXRoleName: [%s], xDomainName: [%s], xProjectId: [%s]", roleName.c_str(),
          domainName.c_str(), projectId.c_str());

    // Gives {"hw_assume_role": {"domain_name": ..., "xrole_name": ...}, "methods":
    // ["hw_assume_role"]} as the identity, scoped to the project by id.
    TqWmObject assumeRole;
    assumeRole["domain_name"] = domainName;
    assumeRole["xrole_name"] = roleName;
    TqWmObject identity;
    identity["hw_assume_role"] = assumeRole;
    identity["methods"] = OneMethod("hw_assume_role");
    TqWmObject project;
    project["id"] = projectId;

    Debug(TQ_ORIGIN, "[KEYSTONE] : Sending POST request to get token for workload tenant [%s] with token Id [%s]",
          projectId.c_str(), tq::redact::TokenPreview(domainAccess.token.id).c_str());
    std::string answer;
    // The cache is not consulted: the domain token just obtained authorizes this request.
    if (!connection->SendPostRequestWithToken(domainAccess.token.id, kTokensPathV3,
                                              AuthBody(identity.getObj(), ProjectScope(project.getObj())), answer,
                                              false))
        return false;
    STokenInfoLib token;
    if (!_ReadV3Token(answer, token)) return false;
    Debug(TQ_ORIGIN, "[KEYSTONE] : SUBJECT TOKEN of workload tenant [%s]: [%s]", projectId.c_str(),
          tq::redact::TokenPreview(token.id).c_str());
    // Only the assumed-role token gets a receipt time and lifetime, which the cache's user
    // compares against.
    _SetTokenTimes(token);
    // The output is replaced whole only after every step has succeeded; any earlier failure leaves
    // info untouched.
    info = SAccessInfoLib();
    info.token = token;
    info.serviceCatalog = token.catalog;
    Debug(TQ_ORIGIN, "[KEYSTONE] : Token for tenant [%s] will be RE-GENERATED after [%ld] seconds",
          token.tenant.name.c_str(), static_cast<long>(token.lifetime));
    return true;
}
