// The base of every service's Queries object: the client's connection and
// parser, and the generic reads (a path into one record, a path into a list
// of records, and a list the service cuts into linked pages).
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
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
    // appended. The links are followed on the catalog endpoint only (see
    // NextPagePath). A page that cannot be read or converted fails the whole
    // list and leaves `out` as it was before the call. A listing that loses
    // its place because the item a marker names went away in between starts
    // over (see _ReadPages).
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
    // How one pass over the pages of a list ended.
    enum class _Pages { All, Failed, PlaceLost };
    // One pass from the first page, appending to `out`. The place is lost
    // when the item that a later page's marker names was deleted in
    // between: the compute service answers 400, block storage and most
    // network lists 404, the network service's newer lists start again from
    // the first page (items listed before come again, or a link leads back
    // to a page already read).
    template <class T>
    _Pages _ReadPages(const std::string& tenant, const std::string& region, const std::string& path,
                      const std::string& key, std::vector<T>& out);
    // Converts the array under `key` of one list page into `out` and gives
    // the page's "next" link ("" on the last page). The item "id"s of the
    // first page that has any go to `firstIds`; of a later page, `repeated`
    // tells whether its first item is one of them (a list read from the
    // start again).
    template <class T>
    bool _ParsePage(const std::string& text, const std::string& key, std::vector<T>& out, std::string& next,
                    std::unordered_set<std::string>& firstIds, bool& repeated);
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
    // On a busy cloud an item that ends a page is deleted now and then
    // before the next page is asked for; the list is read again from the
    // start a few times before that counts as a failure.
    constexpr int kPasses = 4;
    for (int pass = 1;; ++pass) {
        const TQOpenStackErrorState saved = errorState ? *errorState : TQOpenStackErrorState();
        _Pages pages;
        {
            // The lost place is no failure of the call: neither its error
            // lines nor its error state may pass for one.
            const tq::log::ErrorLinesKept lines;
            pages = _ReadPages(tenant, region, path, key, out);
        }
        if (pages == _Pages::All) return true;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
        if (pages == _Pages::Failed || pass == kPasses) {
            logger.Error(TQ_ORIGIN, "Listing of [%s] failed: %s", path.c_str(), GetErrorMessage().c_str());
            return false;
        }
        logger.Warning(TQ_ORIGIN, "Listing of [%s] lost its place (%s); reading it again from the start", path.c_str(),
                       GetErrorMessage().c_str());
        if (errorState) *errorState = saved;
    }
}

template <class T>
TQOpenStackQueries::_Pages TQOpenStackQueries::_ReadPages(const std::string& tenant, const std::string& region,
                                                          const std::string& path, const std::string& key,
                                                          std::vector<T>& out) {
    // A service that links back to a page already read would page forever.
    std::set<std::string> followed;
    std::unordered_set<std::string> firstIds;
    std::string page = path;
    for (;;) {
        std::string response, next;
        bool repeated = false;
        if (!followed.insert(page).second) {
            // The pages came with 200: no status goes with this failure.
            SetErrorWithoutStatus("The service linked list [" + path + "] back to a page already read");
            return _Pages::PlaceLost;
        }
        if (!connection->GET(tenant, region, page, response, true)) {
            const long status = connection->LastAttemptStatus();
            return page != path && (status == 400 || status == 404) ? _Pages::PlaceLost : _Pages::Failed;
        }
        if (response.empty() || !_ParsePage(response, key, out, next, firstIds, repeated)) {
            _Unreadable(page, key, response);
            return _Pages::Failed;
        }
        if (repeated) {
            SetErrorWithoutStatus("Page [" + page + "] of list [" + path + "] repeats items listed before");
            return _Pages::PlaceLost;
        }
        if (next.empty()) return _Pages::All;
        std::string nextPath;
        if (!NextPagePath(path, next, nextPath)) {
            logger.Error(TQ_ORIGIN, "List [%s] links to a next page [%s] that names no page of it", path.c_str(),
                         tq::redact::ForLog(tq::redact::UrlWithoutCredentials(next)).c_str());
            SetErrorWithoutStatus("The service's next link of list [" + path + "] names no page of it");
            return _Pages::Failed;
        }
        page = nextPath;
    }
}

template <class T>
bool TQOpenStackQueries::_ParsePage(const std::string& text, const std::string& key, std::vector<T>& out,
                                    std::string& next, std::unordered_set<std::string>& firstIds, bool& repeated) {
    try {
        wmObject root;
        if (!TqJson::Unserialize(text, root)) return false;
        const wmArray* items = TqJson::FindArray(root, key);
        if (!items || !parser->ConvertList(*items, out)) return false;
        // Checking the first item of each later page is enough: a list read
        // again from the start begins with the first page's items.
        const bool firstPage = firstIds.empty();
        for (const wmValue& item : *items) {
            if (item.type() != json_spirit::obj_type) continue;
            std::string id = TqJson::GetStringValue(item.get_obj(), "id");
            if (id.empty()) continue;
            if (!firstPage) {
                repeated = firstIds.count(id) != 0;
                break;
            }
            firstIds.insert(std::move(id));
        }
        next = _NextLink(root, key);
        return true;
    } catch (const std::runtime_error& e) {
        logger.Error(TQ_ORIGIN, "Exception parsing json list page [%s] - %s\n%s", key.c_str(), e.what(),
                     tq::redact::ForLog(text).c_str());
        return false;
    }
}
