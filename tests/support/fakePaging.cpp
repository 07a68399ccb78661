/*
 * Builds the pages and links of fake list endpoints in one of three styles. Cut reads limit and
 * marker from the request's query and slices the items that follow the marker. It adds "next" and,
 * in the Network style, "previous" links, whose hrefs Href rebuilds from the request's own query.
 * Answer200 wraps the page under its key, with "<key>_links" only when there are links.
 */
#include "tests/support/fakePaging.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/fxString.h"
#include "platform/tqJson.h"

namespace tqtest {

namespace {

// An item that is not an object gives an empty id, so it never matches a non-empty marker.
std::string IdOf(const wmValue& item, const char* idKey) {
    return item.type() == json_spirit::obj_type ? TqJson::GetStringValue(item.get_obj(), idKey) : std::string();
}

wmValue Link(const std::string& href, const char* rel) {
    wmObject entry;
    entry[L"href"] = wmValue(FXString::ToWstring(href));
    entry[L"rel"] = wmValue(FXString::ToWstring(rel));
    return wmValue(entry);
}

}  // namespace

std::string ListPaging::Href(const RecordedRequest& req, const std::string& marker, bool previous) const {
    std::vector<std::pair<std::string, std::string>> args = QueryArguments(req.query);
    auto at = [&args](const char* key) {
        return std::find_if(args.begin(), args.end(), [key](const auto& a) { return a.first == key; });
    };
    auto drop = [&args](const char* key) {
        args.erase(std::remove_if(args.begin(), args.end(), [key](const auto& a) { return a.first == key; }),
                   args.end());
    };
    // Each style rebuilds the query its service's way: Compute sorts arguments by name and sets
    // the marker in place; BlockStorage moves the marker to the end; Network omits an empty marker
    // and adds page_reverse=True only on a previous link.
    switch (style_) {
        case Style::Compute:
            // An ordered dictionary of the sorted arguments, the marker set in it.
            std::stable_sort(args.begin(), args.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            if (at("marker") != args.end())
                at("marker")->second = marker;
            else
                args.emplace_back("marker", marker);
            break;
        case Style::BlockStorage:
            // A multi-dictionary's copy: setting a key moves it to the end.
            drop("marker");
            args.emplace_back("marker", marker);
            break;
        case Style::Network:
            drop("marker");
            if (!marker.empty()) args.emplace_back("marker", marker);
            drop("page_reverse");
            if (previous) args.emplace_back("page_reverse", "True");
            break;
    }
    // Without a configured base, the link names the address the client used, from its Host header.
    const std::string base = linkBase_.empty() ? "http://" + req.Header("Host") : linkBase_;
    return base + req.path + "?" + QueryString(args);
}

bool ListPaging::Cut(const wmArray& all, const char* idKey, const RecordedRequest& req, Page& page) const {
    std::size_t limit = limit_;
    std::string& marker = page.marker;
    marker.clear();
    for (const auto& [key, value] : QueryArguments(req.query)) {
        // A query limit can only lower the configured one: limit_ 1000 with limit=2 gives 2. A
        // non-numeric value parses to 0.
        if (key == "limit") limit = std::min<std::size_t>(limit, std::strtoul(value.c_str(), nullptr, 10));
        if (key == "marker") marker = value;
    }
    std::size_t first = 0;
    if (!marker.empty()) {
        auto at =
            std::find_if(all.begin(), all.end(), [&](const wmValue& item) { return IdOf(item, idKey) == marker; });
        // An unknown marker returns false so the caller can refuse the request.
        if (at == all.end()) return false;
        first = static_cast<std::size_t>(at - all.begin()) + 1;
    }
    // Both ends are clamped to the size. With 5 items, the 2nd as marker and limit 2, first is 2
    // and the page holds the 3rd and 4th.
    page.items.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())),
                      all.begin() + static_cast<std::ptrdiff_t>(std::min(first + limit, all.size())));
    page.links.clear();
    // A full page gets a next link even when it ends the list, so the client then fetches one
    // empty page without a next link.
    if (!page.items.empty() && page.items.size() >= limit)
        page.links.push_back(Link(Href(req, IdOf(page.items.back(), idKey), false), "next"));
    // Whenever limit is non-zero, the previous link is marked by the page's first id, or carries
    // no marker when the page is empty.
    if (style_ == Style::Network && limit > 0)
        page.links.push_back(
            Link(Href(req, page.items.empty() ? std::string() : IdOf(page.items.front(), idKey), true), "previous"));
    return true;
}

Answer ListPaging::Answer200(const std::string& key, const Page& page) {
    wmObject root;
    root[FXString::ToWstring(key)] = page.items;
    if (!page.links.empty()) root[FXString::ToWstring(key + "_links")] = page.links;
    return Answer::Json(200, TqJson::Serialize(root));
}

}  // namespace tqtest
