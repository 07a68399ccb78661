// The base of every service's Queries object: the client's connection and
// parser, and the two generic reads (a path into one record, a path into a
// list of records).
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackConnection.h"
#include "foundation/openstackJsonParser.h"

class TQOpenStackQueries : public TQOpenStackErrorHandler {
public:
    TQOpenStackQueries(TQOpenStackErrorState* state, TQOpenStackConnection* connection,
                       TQOpenStackJsonParser* parser)
        : TQOpenStackErrorHandler(state), connection(connection), parser(parser) {}

    // GETs the path and converts the object under `key` (the whole answer
    // when the key is empty) into `out`.
    template <class T>
    bool GetObjectFromLink(const std::string& tenant, const std::string& region, const std::string& path,
                           const std::string& key, T& out) {
        std::string response;
        if (!connection->GET(tenant, region, path, response, true) || response.empty()) return false;
        return key.empty() ? parser->ParseObject(response, out) : parser->ParseObject(response, key, out);
    }

    // The same for a list; records are appended, never cleared.
    template <class T>
    bool GetListFromLink(const std::string& tenant, const std::string& region, const std::string& path,
                         const std::string& key, std::vector<T>& out) {
        std::string response;
        if (!connection->GET(tenant, region, path, response, true) || response.empty()) return false;
        return key.empty() ? parser->ParseList(response, out) : parser->ParseList(response, key, out);
    }

protected:
    EvEvent logger;
    TQOpenStackConnection* connection;
    TQOpenStackJsonParser* parser;
};
