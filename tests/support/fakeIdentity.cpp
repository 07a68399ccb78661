/*
 * Imitates a Keystone identity service on its own TestServer, answering v3 and v2.0 token
 * requests, project and tenant listings, and the two version documents. The token handlers issue
 * ids through Issue, which records each token's scope in tokens_ and its place in order_; the
 * query methods then look tokens up there, and ProjectsV3 and TenantsV2 use the same map to decide
 * whether a caller's token is valid. Test setters and route handlers share projects, services,
 * credentials and one-shot counters, all behind mu_. Each token request first spends any scripted
 * failure, and only then parses its body, so a failure is counted even when the body is malformed.
 */
#include "tests/support/fakeIdentity.h"

#include <ctime>

#include "platform/fxString.h"
#include "platform/tqJson.h"

namespace tqtest {

namespace {

// Issue time of every token unless a test sets the texts.
const std::time_t kIssuedAt = 1748772000;  // 2025-06-01T10:00:00Z

// Serializes the text as a JSON string value, quotes and escapes included; every value spliced
// into the hand-built JSON below passes through here.
std::string Quote(const std::string& text) { return TqJson::Serialize(wmValue(FXString::ToWstring(text))); }

// The fraction is appended verbatim, so the caller chooses the suffix: ".000000Z" for v3 times,
// ".440365" with no zone for a v2 issue time, and "Z" for a v2 expiry.
std::string TimeText(std::time_t t, const char* fraction) {
    std::tm fields{};
    // UTC fields, so the text does not depend on the machine's time zone.
    gmtime_r(&t, &fields);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    return std::string(text) + fraction;
}

// Keystone words every 401 alike, whatever was wrong.
Answer Refusal(int status) {
    // Any status other than 400, 401 or 403 gets the generic title; for example,
    // FailNextTokenRequests(1, 503) answers 503 with title "Error" and the fake's own message.
    const char* title = status == 400   ? "Bad Request"
                        : status == 401 ? "Unauthorized"
                        : status == 403 ? "Forbidden"
                                        : "Error";
    const char* message =
        status == 401 ? "The request you have made requires authentication." : "Refused by the fake identity";
    return Answer::Json(
        status, FXString::Format(R"({"error": {"code": %d, "message": "%s", "title": "%s"}})", status, message, title));
}

// Keystone finds a user or a project by name only within a domain, named
// by its id or its name; without one the request is malformed (400).
bool NamedWithoutDomain(const wmObject& userOrProject) {
    // An "id" names the user or project globally, so only lookups by name need a domain. For
    // example, {"name": "demo"} is refused, while {"name": "demo", "domain": {"name": "Default"}}
    // passes.
    if (TqJson::FindMember(userOrProject, "id")) return false;
    const wmObject* domain = TqJson::FindObject(userOrProject, "domain");
    // A domain object that has neither "id" nor "name" counts the same as no domain.
    return !domain || (!TqJson::FindMember(*domain, "id") && !TqJson::FindMember(*domain, "name"));
}

// Strips spaces and tabs, so a token header padded with whitespace still finds its entry in
// tokens_.
std::string Trim(const std::string& text) { return FXString::Trimmed(text, " \t"); }

// Walks nested objects key by key and yields null as soon as one key is missing or is not an
// object.
const wmObject* Path(const wmObject& root, std::initializer_list<const char*> keys) {
    const wmObject* at = &root;
    for (const char* key : keys) {
        at = TqJson::FindObject(*at, key);
        if (!at) return nullptr;
    }
    return at;
}

// Only string entries of "methods" are compared, and they must match exactly. A missing "methods"
// array gives false, and TokenV3 then refuses with 401.
bool HasMethod(const wmObject& identity, const std::string& method) {
    const wmArray* methods = TqJson::FindArray(identity, "methods");
    if (!methods) return false;
    for (const wmValue& m : *methods)
        if (m.type() == json_spirit::str_type && FXString::ToString(m.get_str()) == method) return true;
    return false;
}

}  // namespace

// Starts with the two known projects, both enabled; ClearProjects removes them too.
FakeIdentity::FakeIdentity(TestServer::Tls tls) : server_(tls) {
    projects_ = {{kDemoId, kDemo, true, ""}, {kAdminId, kAdmin, true, ""}};
    // Route paths are regexes: "\\." matches a literal dot, "[^/]+" matches one path segment, and
    // "/?" makes the trailing slash optional.
    server_.Route("POST", "/v3/auth/tokens", [this](const RecordedRequest& r) { return TokenV3(r); });
    server_.Route("POST", "/v2\\.0/tokens", [this](const RecordedRequest& r) { return TokenV2(r); });
    server_.Route("GET", "/v3/users/[^/]+/projects", [this](const RecordedRequest& r) { return ProjectsV3(r); });
    server_.Route("GET", "/v2\\.0/tenants", [this](const RecordedRequest& r) { return TenantsV2(r); });
    // The version documents, as a release that still serves version 2.0
    // writes them: links name the host the request named.
    const std::string scheme = tls == TestServer::Tls::None ? "http://" : "https://";
    server_.Route("GET", "/v3/?", [scheme](const RecordedRequest& r) {
        return Answer::Json(200, R"({"version": {"id": "v3.14", "status": "stable", "updated": )"
                                 R"("2020-04-07T00:00:00Z", "links": [{"rel": "self", "href": )" +
                                     Quote(scheme + r.Header("Host") + "/v3/") +
                                     R"(}], "media-types": [{"base": "application/json", "type": )"
                                     R"("application/vnd.openstack.identity-v3+json"}]}})");
    });
    server_.Route("GET", "/v2\\.0/?", [scheme](const RecordedRequest& r) {
        return Answer::Json(200, R"({"version": {"status": "deprecated", "updated": "2016-08-04T00:00:00Z", )"
                                 R"("media-types": [{"base": "application/json", "type": )"
                                 R"("application/vnd.openstack.identity-v2.0+json"}], "id": "v2.0", )"
                                 R"("links": [{"href": )" +
                                     Quote(scheme + r.Header("Host") + "/v2.0/") +
                                     R"(, "rel": "self"}, {"href": "https://docs.openstack.org/", )"
                                     R"("type": "text/html", "rel": "describedby"}]}})");
    });
}

// This single name and password pair is the only one either token route accepts.
void FakeIdentity::SetUser(const std::string& name, const std::string& password) {
    std::lock_guard<std::mutex> lock(mu_);
    user_ = name;
    password_ = password;
}

void FakeIdentity::AddProject(const std::string& id, const std::string& name, bool enabled,
                              const std::string& description) {
    std::lock_guard<std::mutex> lock(mu_);
    projects_.push_back({id, name, enabled, description});
}

void FakeIdentity::ClearProjects() {
    std::lock_guard<std::mutex> lock(mu_);
    projects_.clear();
}

void FakeIdentity::AddService(const std::string& type, const std::string& publicUrl, const std::string& internalUrl,
                              const std::string& region) {
    std::lock_guard<std::mutex> lock(mu_);
    // An empty internal URL falls back to the public one, so every service gets both interfaces.
    services_.push_back({type, publicUrl, internalUrl.empty() ? publicUrl : internalUrl, region});
}

void FakeIdentity::ClearCatalog() {
    std::lock_guard<std::mutex> lock(mu_);
    services_.clear();
}

// Both names must match exactly; while the role name is empty, every assume-role request is
// refused with 403.
void FakeIdentity::AllowAssumeRole(const std::string& roleName, const std::string& domainName) {
    std::lock_guard<std::mutex> lock(mu_);
    assumeRole_ = roleName;
    assumeDomain_ = domainName;
}

// The count replaces any earlier one. It applies to both token routes and is spent before the body
// is read.
void FakeIdentity::FailNextTokenRequests(int count, int status) {
    std::lock_guard<std::mutex> lock(mu_);
    failNext_ = count;
    failStatus_ = status;
}

// The token is still issued and recorded; only the header is left out.
void FakeIdentity::OmitSubjectTokenOnNext(int count) {
    std::lock_guard<std::mutex> lock(mu_);
    omitSubject_ = count;
}

void FakeIdentity::EmptySubjectTokenOnNext(int count) {
    std::lock_guard<std::mutex> lock(mu_);
    emptySubject_ = count;
}

// Only the computed expiry uses this value; it is ignored once SetTokenTimes has set any text.
void FakeIdentity::SetTokenLifetime(long seconds) {
    std::lock_guard<std::mutex> lock(mu_);
    lifetime_ = seconds;
}

// Once either text is non-empty, both are returned verbatim, so the one left empty shows as an
// empty time.
void FakeIdentity::SetTokenTimes(const std::string& issuedAt, const std::string& expiresAt) {
    std::lock_guard<std::mutex> lock(mu_);
    issuedText_ = issuedAt;
    expiresText_ = expiresAt;
}

// Revoked tokens stay in tokens_ and order_, so LastToken and ProjectOfToken still report them.
void FakeIdentity::RevokeAllTokens() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& token : tokens_) token.second.valid = false;
}

// Counted from the server's request log, so refused and malformed token requests are included.
int FakeIdentity::TokenRequestCount() const { return static_cast<int>(TokenRequests().size()); }

std::vector<RecordedRequest> FakeIdentity::TokenRequests() const {
    std::vector<RecordedRequest> out;
    for (const auto& r : server_.Requests())
        if (r.method == "POST" && (r.path == "/v3/auth/tokens" || r.path == "/v2.0/tokens")) out.push_back(r);
    return out;
}

std::string FakeIdentity::LastToken() const {
    std::lock_guard<std::mutex> lock(mu_);
    // An empty string means no token has been issued yet.
    return order_.empty() ? std::string() : order_.back();
}

std::string FakeIdentity::LastTokenForProject(const std::string& projectId) const {
    std::lock_guard<std::mutex> lock(mu_);
    // Walks from newest to oldest, so the most recent token for the project wins. The at() lookup
    // finds every id, because Issue puts each id in both containers.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it)
        if (tokens_.at(*it).projectId == projectId) return *it;
    return std::string();
}

bool FakeIdentity::IsValidToken(const std::string& token) const {
    std::lock_guard<std::mutex> lock(mu_);
    return ValidLocked(token);
}

// The caller must hold mu_; an unknown token and a revoked one both give false.
bool FakeIdentity::ValidLocked(const std::string& token) const {
    auto it = tokens_.find(Trim(token));
    return it != tokens_.end() && it->second.valid;
}

std::string FakeIdentity::ProjectOfToken(const std::string& token) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = tokens_.find(Trim(token));
    return it == tokens_.end() ? std::string() : it->second.projectId;
}

// The caller holds mu_. Each call spends one scripted failure, so a count of 2 refuses the next
// two token requests and lets the third through.
bool FakeIdentity::ScriptedFailure(Answer& answer) {
    if (failNext_ <= 0) return false;
    --failNext_;
    answer = Refusal(failStatus_);
    return true;
}

// A non-empty id matches by id alone and the name is ignored; an empty id matches by name. The
// first match in list order wins. Disabled projects are still returned, so callers check enabled
// themselves.
const FakeIdentity::Project* FakeIdentity::FindProject(const std::string& id, const std::string& name) const {
    for (const Project& p : projects_)
        if ((!id.empty() && p.id == id) || (id.empty() && p.name == name)) return &p;
    return nullptr;
}

// The caller holds mu_. The sequence is padded to four digits, so the first token for project "p"
// is "gAAAAAB0001-fake-identity-token-p".
std::string FakeIdentity::Issue(const Issued& scope) {
    // Long enough that a log line showing more than its first 8 characters
    // is caught by a search for the whole id.
    std::string id = FXString::Format("gAAAAAB%04d-fake-identity-token-%s", ++sequence_,
                                      scope.projectId.empty() ? "noproject" : scope.projectId.c_str());
    tokens_[id] = scope;
    order_.push_back(id);
    return id;
}

// Explicit texts take precedence over the computed time; v2 issue times carry microseconds with no
// zone suffix.
std::string FakeIdentity::IssuedAt(bool v2) const {
    if (!issuedText_.empty() || !expiresText_.empty()) return issuedText_;
    return TimeText(kIssuedAt, v2 ? ".440365" : ".000000Z");
}

std::string FakeIdentity::ExpiresAt(bool v2) const {
    if (!issuedText_.empty() || !expiresText_.empty()) return expiresText_;
    return TimeText(kIssuedAt + lifetime_, v2 ? "Z" : ".000000Z");
}

// Each service's URLs have their project-id placeholder replaced; only the first occurrence is
// replaced, because the search runs once.
std::string FakeIdentity::CatalogJson(bool v2, const std::string& projectId) const {
    std::string out = "[";
    int n = 0;
    for (const Service& s : services_) {
        auto url = [&](std::string u) {
            std::size_t at = u.find(kProjectIdPlaceholder);
            if (at != std::string::npos) u.replace(at, std::string(kProjectIdPlaceholder).size(), projectId);
            return Quote(u);
        };
        std::string endpoints;
        if (v2) {
            // v2 gives one endpoint per service, and adminURL repeats the public URL.
            endpoints = FXString::Format(
                R"([{"adminURL": %s, "region": %s, "internalURL": %s, "id": "ep%d", "publicURL": %s}])",
                url(s.publicUrl).c_str(), Quote(s.region).c_str(), url(s.internalUrl).c_str(), n,
                url(s.publicUrl).c_str());
        } else {
            // v3 gives two endpoints per service, public and internal, with the region repeated as
            // region_id.
            endpoints = FXString::Format(
                R"([{"id": "ep%d-public", "interface": "public", "region": %s, "region_id": %s, "url": %s}, )"
                R"({"id": "ep%d-internal", "interface": "internal", "region": %s, "region_id": %s, "url": %s}])",
                n, Quote(s.region).c_str(), Quote(s.region).c_str(), url(s.publicUrl).c_str(), n,
                Quote(s.region).c_str(), Quote(s.region).c_str(), url(s.internalUrl).c_str());
        }
        // n is 0 for the first service, so no comma is written; it is then already incremented at
        // the next line, so service ids run svc1, svc2 while endpoint ids run ep0, ep1.
        if (n++) out += ", ";
        out += FXString::Format(R"({"type": %s, "name": %s, "id": "svc%d", "endpoints": %s})", Quote(s.type).c_str(),
                                Quote(s.type).c_str(), n, endpoints.c_str());
    }
    return out + "]";
}

// Lists every project, disabled ones included, and both listing routes share this text.
std::string FakeIdentity::ProjectsJson() const {
    std::string out = "[";
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        if (i) out += ", ";
        const Project& p = projects_[i];
        out += FXString::Format(R"({"id": %s, "name": %s, "description": %s, "enabled": %s, "domain_id": "default"})",
                                Quote(p.id).c_str(), Quote(p.name).c_str(), Quote(p.description).c_str(),
                                p.enabled ? "true" : "false");
    }
    return out + "]";
}

// Steps in order: scripted failure, body parse (400), auth.identity check (400), method branch,
// issue, then the subject-token header.
Answer FakeIdentity::TokenV3(const RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    Answer answer;
    if (ScriptedFailure(answer)) return answer;
    wmObject root;
    if (!TqJson::Unserialize(req.body, root)) return Refusal(400);
    const wmObject* identity = Path(root, {"auth", "identity"});
    const wmObject* auth = Path(root, {"auth"});
    if (!identity || !auth) return Refusal(400);

    Issued scope;
    // A missing or non-object scope leaves a password token unscoped, with an empty catalog.
    const wmValue* scopeValue = TqJson::FindMember(*auth, "scope");
    if (HasMethod(*identity, "password")) {
        const wmObject* userObject = Path(*identity, {"password", "user"});
        if (!userObject || NamedWithoutDomain(*userObject)) return Refusal(400);
        if (TqJson::GetStringValue(*userObject, "name") != user_ ||
            TqJson::GetStringValue(*userObject, "password") != password_)
            return Refusal(401);
        if (scopeValue && scopeValue->type() == json_spirit::obj_type) {
            const wmObject& s = scopeValue->get_obj();
            if (const wmObject* project = TqJson::FindObject(s, "project")) {
                if (NamedWithoutDomain(*project)) return Refusal(400);
                const Project* p =
                    FindProject(TqJson::GetStringValue(*project, "id"), TqJson::GetStringValue(*project, "name"));
                // An unknown project and a disabled one both get 401.
                if (!p || !p->enabled) return Refusal(401);
                scope.projectId = p->id;
                scope.projectName = p->name;
            } else if (const wmObject* domain = TqJson::FindObject(s, "domain")) {
                // Only the domain name is kept; the response shows it with the fixed id "d1".
                scope.domainName = TqJson::GetStringValue(*domain, "name");
            }
        }
    } else if (HasMethod(*identity, "hw_assume_role")) {
        const wmObject* role = TqJson::FindObject(*identity, "hw_assume_role");
        // The bearer must be a valid, domain-scoped token from an earlier request; project-scoped
        // or unscoped bearers get 401.
        auto bearer = tokens_.find(Trim(req.Header("X-Auth-Token")));
        if (bearer == tokens_.end() || !bearer->second.valid || bearer->second.domainName.empty()) return Refusal(401);
        // The checks run in a fixed order: a bad bearer gets 401, then a role or domain mismatch
        // gets 403, then a missing project scope gets 400.
        if (!role || assumeRole_.empty() || TqJson::GetStringValue(*role, "xrole_name") != assumeRole_ ||
            TqJson::GetStringValue(*role, "domain_name") != assumeDomain_)
            return Refusal(403);
        const wmObject* project = scopeValue && scopeValue->type() == json_spirit::obj_type
                                      ? TqJson::FindObject(scopeValue->get_obj(), "project")
                                      : nullptr;
        if (!project) return Refusal(400);
        // The project id is taken as sent, without a lookup in projects_.
        scope.projectId = TqJson::GetStringValue(*project, "id");
        scope.projectName = assumeDomain_;
    } else {
        return Refusal(401);
    }

    std::string id = Issue(scope);
    std::string scopeJson;
    // Each scope fragment ends with ", " so it can be spliced directly before "expires_at"; it
    // stays empty for an unscoped token.
    if (!scope.projectId.empty())
        scopeJson = FXString::Format(R"("project": {"id": %s, "name": %s, "domain": {"id": "default"}}, )",
                                     Quote(scope.projectId).c_str(), Quote(scope.projectName).c_str());
    else if (!scope.domainName.empty())
        scopeJson = FXString::Format(R"("domain": {"id": "d1", "name": %s}, )", Quote(scope.domainName).c_str());
    answer = Answer::Json(
        201, FXString::Format(R"({"token": {"methods": ["password"], %s"expires_at": %s, "issued_at": %s, )"
                              R"("user": {"id": %s, "name": %s, "domain": {"id": "default", "name": "Default"}}, )"
                              R"("catalog": %s}})",
                              scopeJson.c_str(), Quote(ExpiresAt(false)).c_str(), Quote(IssuedAt(false)).c_str(),
                              Quote(kUserId).c_str(), Quote(user_).c_str(),
                              scope.projectId.empty() ? "[]" : CatalogJson(false, scope.projectId).c_str()));
    // An omitted or empty header does not revoke the token: IsValidToken still reports it as
    // valid. The omit counter is spent before the empty one.
    if (omitSubject_ > 0) {
        --omitSubject_;
    } else if (emptySubject_ > 0) {
        --emptySubject_;
        answer.WithHeader("X-Subject-Token", "");
    } else {
        answer.WithHeader("X-Subject-Token", id);
    }
    return answer;
}

// Only tenantName selects a tenant; without it the token is unscoped and the catalog is empty.
Answer FakeIdentity::TokenV2(const RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    Answer answer;
    if (ScriptedFailure(answer)) return answer;
    wmObject root;
    if (!TqJson::Unserialize(req.body, root)) return Refusal(400);
    const wmObject* auth = Path(root, {"auth"});
    const wmObject* credentials = Path(root, {"auth", "passwordCredentials"});
    if (!credentials || TqJson::GetStringValue(*credentials, "username") != user_ ||
        TqJson::GetStringValue(*credentials, "password") != password_)
        return Refusal(401);
    Issued scope;
    // auth cannot be null here, because the credentials found above lie inside it.
    std::string tenantName = TqJson::GetStringValue(*auth, "tenantName");
    std::string tenantJson;
    if (!tenantName.empty()) {
        const Project* p = FindProject(std::string(), tenantName);
        if (!p || !p->enabled) return Refusal(401);
        scope.projectId = p->id;
        scope.projectName = p->name;
        tenantJson = FXString::Format(R"("tenant": {"id": %s, "name": %s, "enabled": true, "description": ""}, )",
                                      Quote(p->id).c_str(), Quote(p->name).c_str());
    }
    std::string id = Issue(scope);
    // v2 returns the token id in the body with status 200, not in a header.
    return Answer::Json(200,
                        FXString::Format(R"({"access": {"token": {"id": %s, %s"expires": %s, "issued_at": %s}, )"
                                         R"("serviceCatalog": %s, "user": {"id": %s, "name": %s, "username": %s}}})",
                                         Quote(id).c_str(), tenantJson.c_str(), Quote(ExpiresAt(true)).c_str(),
                                         Quote(IssuedAt(true)).c_str(),
                                         scope.projectId.empty() ? "[]" : CatalogJson(true, scope.projectId).c_str(),
                                         Quote(kUserId).c_str(), Quote(user_).c_str(), Quote(user_).c_str()));
}

// The token is checked before the path, so a bad token gets 401 for any user.
Answer FakeIdentity::ProjectsV3(const RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ValidLocked(req.Header("X-Auth-Token"))) return Refusal(401);
    // The route accepts any user segment, but only kUserId is served; any other user id gets 403.
    if (req.path != std::string("/v3/users/") + kUserId + "/projects") return Refusal(403);
    return Answer::Json(200, R"({"projects": )" + ProjectsJson() + R"(, "links": {"next": null}})");
}

// Any valid token sees all projects, whatever its own scope.
Answer FakeIdentity::TenantsV2(const RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ValidLocked(req.Header("X-Auth-Token"))) return Refusal(401);
    return Answer::Json(200, R"({"tenants": )" + ProjectsJson() + R"(, "tenants_links": []})");
}

}  // namespace tqtest
