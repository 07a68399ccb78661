// The identity service's requests: password tokens of API versions 2.0 and
// 3, the domain-scoped and assume-role tokens, and the user's tenant list.
// Every request is sent with logging off: the bodies hold the password and
// the answers the token and catalog.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "foundation/records/openstackRecords.h"
#include "platform/evEvent.h"

class TQKeystoneConnection;
class TQKeystoneParser;

class TQKeystoneQueries : public EvEvent {
public:
    TQKeystoneQueries(TQKeystoneConnection* identityConnection, TQKeystoneParser* identityParser);

    // A token for the tenant (version 2.0: its name; version 3: its project
    // id; empty: no tenant) with its receipt time and lifetime. On failure
    // info is left as it was.
    bool GetAccessInfo(const std::string& tenant, const std::string& user, const std::string& password,
                       OpenStackSDKWrapper::SAccessInfoLib& info);
    bool _GetAccessInfo_V2(const std::string& tenant, const std::string& user, const std::string& password,
                           OpenStackSDKWrapper::SAccessInfoLib& info);
    bool _GetAccessInfo_V3(const std::string& tenant, const std::string& user, const std::string& password,
                           OpenStackSDKWrapper::SAccessInfoLib& info);

    // A token scoped to the domain of a user given as domain\name.
    bool _GetAccessInfoForDomain(const std::string& user, const std::string& password,
                                 OpenStackSDKWrapper::SAccessInfoLib& info);
    // The token of a role assumed in a project of another domain, requested
    // with the user's domain token.
    bool GetAccessInfoForXRole(const std::string& roleName, const std::string& domainName, const std::string& projectId,
                               const std::string& user, const std::string& password,
                               OpenStackSDKWrapper::SAccessInfoLib& info);

    // "YYYY-MM-DDThh:mm:ss", with or without a fraction of any length and a
    // zone letter after it, read as UTC. False, t untouched, unless all six
    // fields are there and in range.
    bool _convertISO8601ToTime(const std::string& text, time_t& t);

    // Appends the tenants (projects) the user may see.
    bool GetTenantInfoList(const std::string& userId, std::vector<OpenStackSDKWrapper::STenantInfoLib>& tenants);

    // Whether the last query's own request was refused with HTTP 401; false
    // when it sent none.
    bool IsUnauthorizedError();

private:
    // The message of a 401 to the token request scoped to the project of
    // sOpenStackDefaultProjectForToken.
    void _DefaultProjectRefused(const std::string& project, const std::string& domainName);
    // Reads the "token" object of a version-3 answer and takes its id from
    // the subject token header of that answer.
    bool _ReadV3Token(const std::string& answer, OpenStackSDKWrapper::STokenInfoLib& token);
    // Receipt time and lifetime of a token just read; a lifetime that cannot
    // be had is 0, so that the token is renewed at its next use.
    void _SetTokenTimes(OpenStackSDKWrapper::STokenInfoLib& token);

    TQKeystoneConnection* connection;
    TQKeystoneParser* parser;
};
