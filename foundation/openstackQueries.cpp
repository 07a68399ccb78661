#include "foundation/openstackQueries.h"

namespace {

// "marker=<value>" of a query string, the value as it stands; "" when absent.
std::string MarkerArgument(const std::string& query) {
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        if (query.compare(start, 7, "marker=") == 0 && end > start + 7) return query.substr(start, end - start);
        start = end + 1;
    }
    return std::string();
}

// The query without its "marker" arguments.
std::string WithoutMarker(const std::string& query) {
    std::string kept;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string argument = query.substr(start, end - start);
        if (!argument.empty() && argument.compare(0, 7, "marker=") != 0 && argument != "marker")
            kept += (kept.empty() ? "" : "&") + argument;
        start = end + 1;
    }
    return kept;
}

}  // namespace

bool TQOpenStackQueries::NextPagePath(const std::string& firstPath, const std::string& href, std::string& nextPath) {
    std::string link = href.substr(0, href.find('#'));
    // Whatever names the host (scheme, authority) is dropped here.
    const std::size_t scheme = link.find("://");
    if (scheme != std::string::npos) {
        const std::size_t pathStart = link.find('/', scheme + 3);
        const std::size_t queryStart = link.find('?', scheme + 3);
        link = pathStart != std::string::npos && (queryStart == std::string::npos || pathStart < queryStart)
                   ? link.substr(pathStart)
                   : (queryStart == std::string::npos ? std::string() : link.substr(queryStart));
    }
    const std::size_t linkQueryAt = link.find('?');
    const std::string linkPath = link.substr(0, linkQueryAt);
    const std::string linkQuery = linkQueryAt == std::string::npos ? std::string() : link.substr(linkQueryAt + 1);

    const std::size_t firstQueryAt = firstPath.find('?');
    const std::string collection = firstPath.substr(0, firstQueryAt);
    const std::string firstQuery =
        firstQueryAt == std::string::npos ? std::string() : firstPath.substr(firstQueryAt + 1);

    // The link's path is the service root (as the service sees it) followed
    // by the collection: only what follows the root is ours to request.
    if (!linkQuery.empty() && linkPath.size() >= collection.size() &&
        linkPath.compare(linkPath.size() - collection.size(), collection.size(), collection) == 0) {
        nextPath = collection + "?" + linkQuery;
        return true;
    }
    const std::string marker = MarkerArgument(linkQuery);
    if (marker.empty()) return false;
    const std::string kept = WithoutMarker(firstQuery);
    nextPath = collection + "?" + (kept.empty() ? "" : kept + "&") + marker;
    return true;
}

std::string TQOpenStackQueries::_NextLink(const wmObject& page, const std::string& key) {
    const wmArray* links = TqJson::FindArray(page, key + "_links");
    // The image service names its next page in a member of the page itself.
    if (!links) return TqJson::GetStringValue(page, "next");
    for (const wmValue& link : *links) {
        if (link.type() != json_spirit::obj_type) continue;
        if (TqJson::GetStringValue(link.get_obj(), "rel") == "next")
            return TqJson::GetStringValue(link.get_obj(), "href");
    }
    return std::string();
}

bool TQOpenStackQueries::_Unreadable(const std::string& path, const std::string& key, const std::string& response) {
    // Enough of the answer to recognise it; the rest only fills the log.
    constexpr std::size_t kMaxQuotedAnswerBytes = 512;
    const std::string what = key.empty() ? "record" : "[" + key + "]";
    const std::string message = response.empty() ? "Empty answer to GET [" + path + "]"
                                                 : "The answer to GET [" + path + "] holds no readable " + what + ": " +
                                                       tq::redact::ForLog(response, kMaxQuotedAnswerBytes);
    logger.Error(TQ_ORIGIN, "%s", message.c_str());
    SetErrorWithoutStatus(message);
    return false;
}
