// The base of every service's Queries object: the client's connection and
// parser, and the generic reads (a path into one record, a path into a list
// of records, and a list the service cuts into linked pages).
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/openstackConnection.h"
#include "foundation/openstackJsonParser.h"
#include "platform/redact.h"

class TQOpenStackQueries : public TQOpenStackErrorHandler {
public:
    TQOpenStackQueries(TQOpenStackErrorState* state, TQOpenStackConnection* connection, TQOpenStackJsonParser* parser)
        : TQOpenStackErrorHandler(state), connection(connection), parser(parser) {}

    // GETs the path and converts the object under `key` (the whole answer
    // when the key is empty) into `out`. A conversion that fails part-way
    // (a list inside the object, say) leaves `out` as it was.
    template <class T>
    bool GetObjectFromLink(const std::string& tenant, const std::string& region, const std::string& path,
                           const std::string& key, T& out) {
        std::string response;
        if (!connection->GET(tenant, region, path, response, true)) return false;
        T read = out;
        if (response.empty() ||
            !(key.empty() ? parser->ParseObject(response, read) : parser->ParseObject(response, key, read)))
            return _Unreadable(path, key, response);
        out = std::move(read);
        return true;
    }

    // The same for a list; records are appended, never cleared, and a list
    // that fails part-way appends none.
    template <class T>
    bool GetListFromLink(const std::string& tenant, const std::string& region, const std::string& path,
                         const std::string& key, std::vector<T>& out) {
        std::string response;
        if (!connection->GET(tenant, region, path, response, true)) return false;
        const std::size_t before = out.size();
        if (!response.empty() &&
            (key.empty() ? parser->ParseList(response, out) : parser->ParseList(response, key, out)))
            return true;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
        return _Unreadable(path, key, response);
    }

    // A whole list that the service may cut into pages (every service does
    // at its page limit): every page linked by a "next" entry of
    // "<key>_links", or by the image service's "next" member, is read and
    // appended. The
    // links are followed on the catalog endpoint only (see NextPagePath).
    // A page that cannot be read or converted fails the whole list and
    // leaves `out` as it was before the call.
    template <class T>
    bool GetPagedListFromLink(const std::string& tenant, const std::string& region, const std::string& path,
                              const std::string& key, std::vector<T>& out);

    // The path below the catalog endpoint of the page that `href` (a "next"
    // link, absolute or not) names, for a list first read from `firstPath`.
    // Links carry the service's own view of its address, which behind a
    // proxy is another host or scheme, and the token must never go there:
    // only the link's query is taken, onto the first path's collection when
    // the link names that collection, else just its "marker" onto the first
    // path. False when the link gives neither.
    static bool NextPagePath(const std::string& firstPath, const std::string& href, std::string& nextPath);

protected:
    // Reports an answer that arrived but is empty or does not convert (a
    // proxy's HTML page, say): a failure that no service message explains,
    // so the error state gets its own reason, quoting the answer. Always false.
    bool _Unreadable(const std::string& path, const std::string& key, const std::string& response);
    // Converts the array under `key` of one list page into `out` and gives
    // the page's "next" link ("" on the last page).
    template <class T>
    bool _ParsePage(const std::string& text, const std::string& key, std::vector<T>& out, std::string& next);
    // The "href" of the "next" entry of a "<key>_links" array, else the
    // page's own "next" member (the image service's); "" when none.
    static std::string _NextLink(const wmObject& page, const std::string& key);

    EvEvent logger;
    TQOpenStackConnection* connection;
    TQOpenStackJsonParser* parser;
};

template <class T>
bool TQOpenStackQueries::GetPagedListFromLink(const std::string& tenant, const std::string& region,
                                              const std::string& path, const std::string& key, std::vector<T>& out) {
    const std::size_t before = out.size();
    // A service that links back to a page already read would page forever.
    std::set<std::string> followed;
    std::string page = path;
    for (;;) {
        std::string response, next;
        if (!followed.insert(page).second) {
            logger.Error(TQ_ORIGIN, "List link [%s] was followed before; listing of [%s] stopped", page.c_str(),
                         path.c_str());
            // The pages came with 200: no status goes with this failure.
            SetErrorCode(0);
            SetErrorMessage("The service linked list [" + path + "] back to a page already read");
            break;
        }
        if (!connection->GET(tenant, region, page, response, true)) break;
        if (response.empty() || !_ParsePage(response, key, out, next)) {
            _Unreadable(page, key, response);
            break;
        }
        if (next.empty()) return true;
        std::string nextPath;
        if (!NextPagePath(path, next, nextPath)) {
            logger.Error(TQ_ORIGIN, "List [%s] links to a next page [%s] that names no page of it", path.c_str(),
                         tq::redact::ForLog(next).c_str());
            SetErrorCode(0);
            SetErrorMessage("The service's next link of list [" + path + "] names no page of it");
            break;
        }
        page = nextPath;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    return false;
}

template <class T>
bool TQOpenStackQueries::_ParsePage(const std::string& text, const std::string& key, std::vector<T>& out,
                                    std::string& next) {
    try {
        wmObject root;
        if (!TqJson::Unserialize(text, root)) return false;
        const wmArray* items = TqJson::FindArray(root, key);
        if (!items || !parser->ConvertList(*items, out)) return false;
        next = _NextLink(root, key);
        return true;
    } catch (const std::runtime_error& e) {
        logger.Error(TQ_ORIGIN, "Exception parsing json list page [%s] - %s\n%s", key.c_str(), e.what(),
                     tq::redact::ForLog(text).c_str());
        return false;
    }
}
