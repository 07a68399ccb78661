#include <gtest/gtest.h>

#include <string>

#include "foundation/openstackQueries.h"

namespace {

// Which page below the catalog endpoint a service's "next" link names. The
// link's host, scheme and root are the service's own view (another one
// behind a proxy): they never make it into the request.
TEST(ListPaging, NextPagePathKeepsOnlyWhatFollowsTheServiceRoot) {
    struct Case {
        const char* firstPath;
        const char* href;
        const char* expected;  // null when the link names no page
    };
    const Case cases[] = {
        {"/servers/detail", "https://proxy.example:8443/public/v2.1/t/servers/detail?limit=2&marker=m",
         "/servers/detail?limit=2&marker=m"},
        {"/servers/detail?name=a", "/v2.1/t/servers/detail?marker=m&name=a", "/servers/detail?marker=m&name=a"},
        {"/servers/detail", "http://h/v2.1/servers/detail?marker=m#top", "/servers/detail?marker=m"},
        // A link to a path that is not the collection gives only its marker.
        {"/v2.0/ports?device_id=d", "http://h/other/path?marker=m&page_reverse=False",
         "/v2.0/ports?device_id=d&marker=m"},
        {"/volumes/detail?all_tenants=1&marker=old", "http://h/x?marker=new",
         "/volumes/detail?all_tenants=1&marker=new"},
        {"/servers/detail", "http://h:1/v2.1/t/myservers/detail?marker=m", "/servers/detail?marker=m"},
        {"/servers/detail", "http://h?marker=m", "/servers/detail?marker=m"},
        {"/servers/detail", "http://h/v2.1/t/servers/detail", nullptr},
        {"/servers/detail", "http://h/elsewhere?limit=2", nullptr},
        {"/servers/detail", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.firstPath) + " <- " + c.href);
        std::string next = "untouched";
        EXPECT_EQ(TQOpenStackQueries::NextPagePath(c.firstPath, c.href, next), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(next, c.expected);
        }
    }
}

}  // namespace
