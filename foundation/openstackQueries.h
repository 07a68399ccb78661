// The base of every service's Queries object: the client's connection and
// parser, and the two generic reads (a path into one record, a path into a
// list of records).
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackConnection.h"
#include "foundation/openstackJsonParser.h"
#include "platform/redact.h"

class TQOpenStackQueries : public TQOpenStackErrorHandler {
public:
    TQOpenStackQueries(TQOpenStackErrorState* state, TQOpenStackConnection* connection, TQOpenStackJsonParser* parser)
        : TQOpenStackErrorHandler(state), connection(connection), parser(parser) {}

    // GETs the path and converts the object under `key` (the whole answer
    // when the key is empty) into `out`.
    template <class T>
    bool GetObjectFromLink(const std::string& tenant, const std::string& region, const std::string& path,
                           const std::string& key, T& out) {
        std::string response;
        if (!connection->GET(tenant, region, path, response, true) || !HasAnswer(path, response)) return false;
        if (key.empty() ? parser->ParseObject(response, out) : parser->ParseObject(response, key, out)) return true;
        return Unreadable(path, key, response);
    }

    // The same for a list; records are appended, never cleared.
    template <class T>
    bool GetListFromLink(const std::string& tenant, const std::string& region, const std::string& path,
                         const std::string& key, std::vector<T>& out) {
        std::string response;
        if (!connection->GET(tenant, region, path, response, true) || !HasAnswer(path, response)) return false;
        if (key.empty() ? parser->ParseList(response, out) : parser->ParseList(response, key, out)) return true;
        return Unreadable(path, key, response);
    }

protected:
    // A read that succeeds with an empty or unreadable body (a proxy's HTML
    // page, say) is a failure that no service message explains: the log says it.
    bool HasAnswer(const std::string& path, const std::string& response) {
        if (!response.empty()) return true;
        logger.Error(TQ_ORIGIN, "Empty answer to GET [%s]", path.c_str());
        return false;
    }
    bool Unreadable(const std::string& path, const std::string& key, const std::string& response) {
        logger.Error(TQ_ORIGIN, "Answer to GET [%s] holds no readable [%s]: %s", path.c_str(), key.c_str(),
                     tq::redact::ForLog(response, kMaxQuotedAnswerBytes).c_str());
        return false;
    }
    static constexpr std::size_t kMaxQuotedAnswerBytes = 512;

    EvEvent logger;
    TQOpenStackConnection* connection;
    TQOpenStackJsonParser* parser;
};
