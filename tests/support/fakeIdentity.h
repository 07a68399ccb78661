// A fake identity service (Keystone) on a loopback TestServer, speaking
// version 3 under "/v3" and version 2.0 under "/v2.0" at once. It checks the
// password, issues tokens ("X-Subject-Token" for version 3), answers the
// project lists with those tokens, serves a catalog of localhost endpoints
// and the version documents at "/v3" and "/v2.0". Tests script failures: refused token requests, answers without
// the subject token header, lifetimes and time texts, revoked tokens.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/testServer.h"

namespace tqtest {

class FakeIdentity {
public:
    static constexpr const char* kUser = "admin";
    static constexpr const char* kPassword = "secret";
    static constexpr const char* kUserId = "9f1e2d3c4b5a69788796a5b4c3d2e1f0";
    static constexpr const char* kRegion = "RegionOne";
    // The two projects listed by default.
    static constexpr const char* kDemo = "demo";
    static constexpr const char* kDemoId = "3d0c8e8b5c3a4f6e9a1b2c3d4e5f6a7b";
    static constexpr const char* kAdmin = "admin";
    static constexpr const char* kAdminId = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    // Catalog URLs may hold this text; it becomes the token's project id.
    static constexpr const char* kProjectIdPlaceholder = "$(project_id)s";

    explicit FakeIdentity(TestServer::Tls tls = TestServer::Tls::None);
    FakeIdentity(const FakeIdentity&) = delete;
    FakeIdentity& operator=(const FakeIdentity&) = delete;

    TestServer& Server() { return server_; }
    std::string BaseUrl() const { return server_.BaseUrl(); }  // scheme://localhost:port
    std::string UrlV3() const { return BaseUrl() + "/v3"; }
    std::string UrlV2() const { return BaseUrl() + "/v2.0"; }
    // host:port, without scheme or path.
    std::string HostAndPort() const { return "localhost:" + std::to_string(server_.Port()); }

    // The one user: its name (without a domain) and password.
    void SetUser(const std::string& name, const std::string& password);
    // A disabled project is listed, with "enabled": false, and refused a
    // token (401), as Keystone does with the user's project list.
    void AddProject(const std::string& id, const std::string& name, bool enabled = true,
                    const std::string& description = "");
    void ClearProjects();
    // One catalog entry with a public and an internal endpoint in the region
    // (internal = public when empty). Scoped tokens carry the catalog,
    // unscoped and domain-scoped ones do not.
    void AddService(const std::string& type, const std::string& publicUrl, const std::string& internalUrl = "",
                    const std::string& region = kRegion);
    void ClearCatalog();
    // Accepts the "hw_assume_role" method for this role and workload domain,
    // with a valid domain-scoped token of the user in "X-Auth-Token".
    void AllowAssumeRole(const std::string& roleName, const std::string& domainName);

    // The next `count` token requests are answered with this status.
    void FailNextTokenRequests(int count, int status = 401);
    // The next `count` successful version-3 token answers lack the
    // "X-Subject-Token" header, or carry it with an empty value.
    void OmitSubjectTokenOnNext(int count);
    void EmptySubjectTokenOnNext(int count);
    // Seconds from issue to expiry of the tokens issued from now on (3600).
    void SetTokenLifetime(long seconds);
    // Exact time texts of later tokens; two empty texts go back to the lifetime.
    void SetTokenTimes(const std::string& issuedAt, const std::string& expiresAt);
    // Every token issued so far is refused from now on.
    void RevokeAllTokens();

    // POSTs to "/v3/auth/tokens" and "/v2.0/tokens".
    int TokenRequestCount() const;
    std::vector<RecordedRequest> TokenRequests() const;
    // The last token issued, and the last one scoped to a project id; "".
    std::string LastToken() const;
    std::string LastTokenForProject(const std::string& projectId) const;
    // Issued and not revoked; blanks around the text are ignored, so a
    // header value or a stored id with its leading blank may be passed.
    bool IsValidToken(const std::string& token) const;
    // The project id a token is scoped to; "" for unscoped or unknown ones.
    std::string ProjectOfToken(const std::string& token) const;

private:
    struct Project {
        std::string id, name;
        bool enabled = true;
        std::string description;
    };
    struct Service {
        std::string type, publicUrl, internalUrl, region;
    };
    struct Issued {
        std::string projectId, projectName, domainName;
        bool valid = true;
    };
    enum class Scope { None, Project, Domain };

    Answer TokenV3(const RecordedRequest& req);
    Answer TokenV2(const RecordedRequest& req);
    Answer ProjectsV3(const RecordedRequest& req);
    Answer TenantsV2(const RecordedRequest& req);

    // Answers scripted for the next token request; false when none is due.
    bool ScriptedFailure(Answer& answer);
    const Project* FindProject(const std::string& id, const std::string& name) const;
    std::string Issue(const Issued& scope);
    bool ValidLocked(const std::string& token) const;
    std::string IssuedAt(bool v2) const;
    std::string ExpiresAt(bool v2) const;
    std::string CatalogJson(bool v2, const std::string& projectId) const;
    std::string ProjectsJson() const;

    mutable std::mutex mu_;
    std::string user_ = kUser;
    std::string password_ = kPassword;
    std::vector<Project> projects_;
    std::vector<Service> services_;
    std::string assumeRole_, assumeDomain_;
    int failNext_ = 0;
    int failStatus_ = 401;
    int omitSubject_ = 0;
    int emptySubject_ = 0;
    long lifetime_ = 3600;
    std::string issuedText_, expiresText_;
    int sequence_ = 0;
    std::map<std::string, Issued> tokens_;
    std::vector<std::string> order_;  // ids in the order issued

    TestServer server_;
};

}  // namespace tqtest
