// How the fake compute, block-storage and network services cut their lists
// into pages, as the real ones do at their page limit (max_limit of compute
// and block storage, pagination_max_limit of the network service): the items
// after the request's "marker", at most the request's "limit" or the page
// limit, and a "<collection>_links" array whose "next" entry is an absolute
// URL built from the service's own view of its address.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/jsonSpirit.h"
#include "tests/support/testServer.h"

namespace tqtest {

class ListPaging {
public:
    // The link shapes of the three services. Each links a full page to the
    // next one; the query of a link is the request's, the marker set in it:
    enum class Style {
        Compute,       // the arguments sorted by name, the marker in its place or else last
        BlockStorage,  // the arguments in the request's order, the marker last
        Network,       // the marker last and no "page_reverse"; also a "previous" link on
                       // every page, its marker the page's first item (none on an empty
                       // page) and "page_reverse=True" last
    };

    explicit ListPaging(Style style) : style_(style) {}

    // `limit`: items per page when the request asks for no fewer (1000 by
    // default, the services' own default). `linkBase`: what the links carry
    // before the request's path; "" for the scheme and Host header of the
    // request (the service's view of its address), another to play a
    // service behind a proxy.
    void Set(std::size_t limit, std::string linkBase) {
        limit_ = limit;
        linkBase_ = std::move(linkBase);
    }

    struct Page {
        wmArray items;
        wmArray links;       // the "<collection>_links" array; empty when there is nothing to link to
        std::string marker;  // the request's marker
    };
    // The page of `all` (in list order) that `req` asks for; the items are
    // identified by their member `idKey`. False when the request's marker
    // names no item, which the services refuse.
    bool Cut(const wmArray& all, const char* idKey, const RecordedRequest& req, Page& page) const;

    // A list answer: {key: items} with "<key>_links" when the page has links.
    static Answer Answer200(const std::string& key, const Page& page);

private:
    std::string Href(const RecordedRequest& req, const std::string& marker, bool previous) const;

    Style style_;
    std::size_t limit_ = 1000;
    std::string linkBase_;
};

}  // namespace tqtest
