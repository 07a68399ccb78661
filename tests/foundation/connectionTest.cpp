#include <gtest/gtest.h>

#include <string>

#include "foundation/openstackConnection.h"
#include "tests/support/testHooks.h"
#include "tests/support/testServer.h"

namespace {

using tqtest::Answer;
using tqtest::TestServer;

// A connection that sends straight to one base URL with a fixed token.
class DirectConnection : public TQOpenStackConnection {
public:
    DirectConnection(TQOpenStackErrorState* state, std::string base, std::string token)
        : TQOpenStackConnection(state), base_(std::move(base)), token_(std::move(token)) {}
    bool _sendReq(_http_req_type_ type, const std::string&, const std::string&, const std::string& path,
                  const std::string& body, std::string& response, bool log) override {
        return _sendFullReq(type, base_ + path, token_, body, response, log);
    }
    bool _sendReq(_http_req_type_ type, const std::string& endpoint, const std::string&, const std::string&,
                  const std::string& path, const std::string& body, std::string& response, bool log) override {
        return _sendFullReq(type, endpoint + path, token_, body, response, log);
    }

private:
    std::string base_, token_;
};

class ConnectionTest : public ::testing::Test {
protected:
    TestServer server;
    TQOpenStackErrorState state;
    tqtest::FakeTime time;
};

TEST_F(ConnectionTest, StandardHeadersInOrderWithTheTokenAsGiven) {
    tqtest::RawHttpCapture capture;
    DirectConnection conn(&state, capture.BaseUrl(), " gAAAAB-token");
    std::string response;
    ASSERT_TRUE(conn.GET("t", "r", "/servers/1", response));
    std::vector<std::string> lines;
    for (const auto& line : capture.HeaderLines())
        if (line.rfind("Host:", 0) != 0) lines.push_back(line);
    // The token line is the header name directly followed by the id, which
    // for identity v3 begins with the blank that followed the colon.
    // One Accept line: a second one ("charset=UTF-8") makes the image and
    // block-storage services answer errors as HTML pages.
    std::vector<std::string> expected = {"Content-Type: application/json", "X-Auth-Token: gAAAAB-token",
                                         "Accept: application/json", "Accept-Language: en_US",
                                         "User-Agent: curl/7.32.0"};
    EXPECT_EQ(lines, expected) << capture.Request();
    EXPECT_EQ(capture.Request().rfind("GET /servers/1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(ConnectionTest, NoTokenHeaderWithoutAToken) {
    server.Script("POST", "/tokens", {Answer::Json(200, "{}")});
    DirectConnection conn(&state, server.BaseUrl(), "");
    std::string response;
    ASSERT_TRUE(conn.POST("", "", "/tokens", R"({"a":1})", response));
    EXPECT_FALSE(server.Requests().at(0).HasHeader("X-Auth-Token"));
}

TEST_F(ConnectionTest, PatchUsesTheJsonPatchContentType) {
    server.Script("PATCH", "/v2/images/1", {Answer::Json(200, "{}")});
    DirectConnection conn(&state, server.BaseUrl(), "t");
    std::string response;
    ASSERT_TRUE(conn.PATCH("", "", "/v2/images/1", "[]", response));
    EXPECT_EQ(server.Requests().at(0).Header("Content-Type"), "application/openstack-images-v2.1-json-patch");
}

TEST_F(ConnectionTest, GatewayTimeoutIsRetriedWithSleepsOnlyBetweenAttempts) {
    std::vector<Answer> answers(31, Answer::Json(504, ""));
    answers.push_back(Answer::Json(200, R"({"ok":true})"));
    server.Script("GET", "/slow", answers);
    DirectConnection conn(&state, server.BaseUrl(), "t");
    std::string response;
    EXPECT_TRUE(conn.GET("", "", "/slow", response));
    EXPECT_EQ(response, R"({"ok":true})");
    EXPECT_EQ(server.Requests().size(), 32u);
    ASSERT_EQ(time.SleepCount(), 31u);
    EXPECT_EQ(time.Sleeps()[0].ms, 5000u);
    EXPECT_EQ(time.Sleeps()[0].file, "openstackConnection");
}

TEST_F(ConnectionTest, GatewayTimeoutGivesUpAfter32Attempts) {
    server.Script("GET", "/down", {Answer::Json(504, "")});
    DirectConnection conn(&state, server.BaseUrl(), "t");
    tqtest::LogCapture log;
    std::string response;
    EXPECT_FALSE(conn.GET("", "", "/down", response));
    EXPECT_EQ(server.Requests().size(), 32u);
    EXPECT_EQ(time.SleepCount(), 31u);
    EXPECT_EQ(state.code, 504);
    EXPECT_TRUE(conn.IsGatewayTimedout());
    EXPECT_TRUE(log.Contains("failed due to Gateway timedout"));
}

TEST_F(ConnectionTest, OtherFailuresAreNotRetried) {
    server.Script("GET", "/err", {Answer::Json(500, R"({"computeFault":{"code":500,"message":"boom"}})")});
    server.Script("GET", "/auth", {Answer::Json(401, R"({"error":{"code":401,"message":"no"}})")});
    DirectConnection conn(&state, server.BaseUrl(), "t");
    std::string response;
    EXPECT_FALSE(conn.GET("", "", "/err", response));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(state.code, 500);
    EXPECT_EQ(state.message, "boom");
    EXPECT_FALSE(conn.GET("", "", "/auth", response));
    EXPECT_TRUE(conn.IsUnauthorizedError());
    EXPECT_FALSE(conn.IsGatewayTimedout());
    EXPECT_EQ(conn.LastAttemptStatus(), 401);
    EXPECT_EQ(time.SleepCount(), 0u);
}

TEST_F(ConnectionTest, AStale504DoesNotMakeAnUnsentRequestRepeat) {
    state.code = 504;  // left by an earlier request
    DirectConnection conn(&state, "http://localhost:" + std::to_string(tqtest::UnusedPort()), "t");
    std::string response;
    EXPECT_FALSE(conn.GET("", "", "/x", response));
    EXPECT_EQ(time.SleepCount(), 0u);
    EXPECT_EQ(state.code, 0);
}

struct ErrorBodyCase {
    const char* name;
    int status;
    std::string body;
    long code;
    std::string message;
};

TEST_F(ConnectionTest, ErrorCodeAndMessageFromTheBody) {
    // A large page of many comments and scripts: each removed in place
    // would move the rest of the page, and the host's thread would stall.
    std::string commentedPage = "<html><body>";
    for (int i = 0; i < 100000; ++i) commentedPage += "<!-- x --><script>s</script>";
    commentedPage += "<p>Bad Gateway</p></body></html>";
    const ErrorBodyCase cases[] = {
        {"identity", 401,
         R"({"error":{"code":401,"message":"The request you have made requires authentication.","title":"Unauthorized"}})",
         401, "The request you have made requires authentication."},
        {"bodyCodeWins", 500, R"({"overLimit":{"code":413,"message":"quota"}})", 413, "quota"},
        {"stringDigits", 400, R"({"badRequest":{"code":"409","message":"conflict"}})", 409, "conflict"},
        {"networkWithoutCode", 404,
         R"({"NeutronError":{"type":"PortNotFound","message":"Port x could not be found.","detail":""}})", 404,
         "Port x could not be found."},
        // The image service's flat shape, with the line breaks of its HTML pages.
        {"imageService", 400, R"({"message":"bad<br /><br />","code":"400 Bad Request","title":"Bad Request"})", 400,
         "bad"},
        {"imageServiceTwoParts", 404,
         R"({"message": "The resource could not be found.<br /><br />\nNo image found with ID x\n\n", )"
         R"("code": "404 Not Found", "title": "Not Found"})",
         404, "The resource could not be found. No image found with ID x"},
        {"flatWithoutMessage", 400, R"({"code":"400 Bad Request","title":"Bad Request"})", 400,
         R"({"code":"400 Bad Request","title":"Bad Request"})"},
        // HTML pages of proxies, gateways and web frameworks: their readable text.
        {"html", 503, "<html><body>Service Unavailable</body></html>", 503, "Service Unavailable"},
        {"webobPage", 403,
         "<html>\n <head>\n  <title>403 Forbidden</title>\n </head>\n <body>\n  <h1>403 Forbidden</h1>\n"
         "  Access was denied to this resource.<br /><br />\n\n\n\n </body>\n</html>",
         403, "403 Forbidden: Access was denied to this resource."},
        {"gatewayPage", 502,
         "<!DOCTYPE html>\r\n<HTML><HEAD><TITLE>502 Bad Gateway</TITLE><STYLE>p{x:1}</STYLE></HEAD>\r\n"
         "<BODY><!-- upstream: 10.0.0.9 --><CENTER><H1>502 Bad Gateway</H1></CENTER><HR><P>nginx &amp; co</P>"
         "<script>var a = '<b>';</script></BODY></HTML>",
         502, "502 Bad Gateway: nginx & co"},
        {"manyComments", 502, commentedPage, 502, "Bad Gateway"},
        {"htmlWithSecret", 500, "<html><body><p>\"password\": \"hunter2\"</p></body></html>", 500,
         R"("password": "***")"},
        // Numeric entities read as what they stand for, however spelt.
        {"numericEntities", 400,
         "<html><body>{&#034;adminPass&#034;: &#x022;S&#x22;, &#X0027;name&#39;: &#0039;vm&#x00027;}</body></html>",
         400, R"({"adminPass": "***", 'name': 'vm'})"},
        {"empty", 404, "", 404, "HTTP 404"},
        {"firstMemberNotObject", 400, R"({"a":1,"b":{"code":7,"message":"x"}})", 400,
         R"({"a":1,"b":{"code":7,"message":"x"}})"},
        {"secretInBody", 400, R"(not json "password": "hunter2")", 400, R"(not json "password": "***")"},
    };
    for (const auto& c : cases) {
        server.Script("GET", "/e", {Answer::Json(c.status, c.body)});
        state.message = "previous unrelated message";
        DirectConnection conn(&state, server.BaseUrl(), "t");
        std::string response;
        EXPECT_FALSE(conn.GET("", "", "/e", response)) << c.name;
        EXPECT_EQ(state.code, c.code) << c.name;
        EXPECT_EQ(state.message, c.message) << c.name;
    }
}

struct SecretInErrorCase {
    const char* name;
    std::string contentType;
    std::string body;
    std::vector<std::string> secrets;
    // Text around the secrets that must still read, in the message and in
    // the logged answer alike.
    std::vector<std::string> context;
};

// A service that refuses a body may quote it back: as JSON, as Python's repr
// (the compute service's schema check), as JSON inside a JSON string, or in
// an HTML page; a fault may quote a volume's connection data or a message
// bus URL. Neither the caller's message nor the logged answer shows a
// secret member's value, whatever its shape, and both still say the rest.
// The same text written to the error state as it stands, logged, or made
// the message of a log line shows none of them either.
TEST_F(ConnectionTest, SecretsQuotedInAnErrorReachNeitherTheMessageNorTheLog) {
    const std::string json = "application/json", html = "text/html", text = "text/plain";
    const std::string refused = "Additional properties are not allowed ('unknown' was unexpected)";
    // The compute service's answer, as it came.
    const std::string novaMessage =
        "Invalid input for field/attribute server. Value: {'name': 'vm1', 'adminPass': 'S3cret-Pass!', "
        "'flavorRef': '1', 'networks': [{'port': 'p-1'}], 'unknown': 'u'}. " +
        refused;
    const SecretInErrorCase cases[] = {
        {"computeRepr",
         json,
         R"({"badRequest": {"code": 400, "message": ")" + novaMessage + R"("}})",
         {"S3cret-Pass!"},
         {"Invalid input for field/attribute server. Value: {'name': 'vm1', 'adminPass': '***', 'flavorRef': '1'",
          refused}},
        {"computeReprAsText", text, novaMessage, {"S3cret-Pass!"}, {"'name': 'vm1', 'adminPass': '***'", refused}},
        // A password holding both quotes: Python quotes it with ' and escapes
        // that; a name holding ' is quoted with " (as the service answered).
        {"reprEscapes",
         json,
         R"({"badRequest": {"code": 400, "message": "Invalid input for field/attribute server. Value: )"
         R"({'name': \"it's\", 'adminPass': 'a\\'b\"Cc9\\\\d', 'flavorRef': '1'}. )" +
             refused + R"("}})",
         {"Cc9", "c\\\\d", "c\\d"},
         {"'adminPass': '***', 'flavorRef': '1'}", refused}},
        // A password ending in a backslash: the quote after it may be
        // escaped or not; masking goes on to the next quote, never less.
        {"reprEndsInBackslash",
         text,
         "Value: {'name': 'vm1', 'password': 'Tail9\\\\', 'flavorRef': '1'}. " + refused,
         {"Tail9"},
         {"Value: {'name': 'vm1', 'password': '***", "flavorRef': '1'}. " + refused}},
        {"reprDoubleQuotedString",
         text,
         R"(Value: {'name': 'vm1', 'adminPass': "it's-Hidden7", 'x': 2}. )" + refused,
         {"Hidden7"},
         {R"('name': 'vm1', 'adminPass': "***", 'x': 2}. )" + refused}},
        {"jsonInJson",
         json,
         R"({"badRequest": {"code": 400, "message": "Invalid body {\"server\": {\"name\": \"vm1\", )"
         R"(\"adminPass\": \"Js-Secret4\", \"key_name\": \"k\"}} in request"}})",
         {"Js-Secret4"},
         {"Invalid body", "vm1", "key_name", "in request"}},
        {"reprInJsonInJson",
         json,
         R"({"error": {"code": 400, "message": "{\"detail\": \"Value: {'password': 'Deep-5', 'name': 'vm1'}\"} )"
         R"(was refused"}})",
         {"Deep-5"},
         {"'password': '***', 'name': 'vm1'", "was refused"}},
        {"htmlPage",
         html,
         "<html><head><title>400 Bad Request</title></head><body><h1>400 Bad Request</h1>"
         "Value: {&#x27;name&#x27;: &#x27;vm1&#x27;, &#x27;adminPass&#x27;: &#x27;Html-Secret1&#x27;}. "
         "Also {&quot;password&quot;: &quot;Html-Secret2&quot;, &quot;id&quot;: 3} and "
         "{&#39;auth_key&#39;: &#39;Html-Secret3&#39;, &#39;k&#39;: 1}<br /></body></html>",
         {"Html-Secret1", "Html-Secret2", "Html-Secret3"},
         {"400 Bad Request", "vm1", "Value: {", "and {"}},
        // Every shape of value, each masked whole.
        {"valueShapes",
         text,
         "Value: {'methods': ['password'], 'adminPass': 31415926, 'password': None, 'secret': True, "
         "'auth_key': ['Arr-1', {'k': 'Arr-2'}], "
         "'password': {'user': {'name': 'Obj-Name', 'password': 'Obj-1', 'note': '} not the end'}}, "
         "'private_key': ('Tup-1', 'Tup-2'), 'name': 'vm1'}. " +
             refused,
         {"31415926", "None", "True", "Arr-1", "Arr-2", "Obj-Name", "Obj-1", "not the end", "Tup-1", "Tup-2"},
         {"Value: {'methods': ['password'], 'adminPass': ***, 'password': ***, 'secret': ***, 'auth_key': ***, "
          "'password': ***, 'private_key': ***, 'name': 'vm1'}. " +
          refused}},
        // An answer of no known shape is the message itself.
        {"jsonValueShapes",
         json,
         R"({"request": {"password": {"user": {"id": "u"}, "value": "Obj-3"}, "token": ["Arr-3"], )"
         R"("admin_password": 27182818, "name": "vm1"}})",
         {"Obj-3", "Arr-3", "27182818"},
         {R"({"request": {"password": ***, "token": ***, "admin_password": ***, "name": "vm1"}})"}},
        // Names the masking once missed, in the shapes a service writes them.
        {"volumeConnectionData",
         json,
         R"({"computeFault": {"code": 500, "message": "Volume attach failed: {'driver_volume_type': 'iscsi', )"
         R"('data': {'auth_method': 'CHAP', 'auth_password': 'Chap-Pw1'}} and {'driver_volume_type': 'rbd', )"
         R"('data': {'keyring': '[client.cinder]\n\tkey = Ring-2==\n', 'auth_username': 'cinder'}}"}})",
         {"Chap-Pw1", "Ring-2"},
         {"'auth_method': 'CHAP', 'auth_password': '***'", "'keyring': '***', 'auth_username': 'cinder'"}},
        {"newNames",
         json,
         R"({"conflictingRequest": {"code": 409, "message": "{\"admin_pass\": \"Np-1\", \"passcode\": 31415, )"
         R"(\"token_id\": \"Np-3\", \"Authorization\": \"Bearer Np-4\", \"token_type\": \"Bearer\"}"}})",
         {"Np-1", "31415", "Np-3", "Np-4"},
         {"token_type", "Bearer"}},
        {"newNamesRepr",
         text,
         "Value: {'admin_pass': 'Nr-1', 'keyring': b'Nr-2', 'passcode': None, 'token_id': ('Nr-4',), "
         "'authorization': 'Basic Nr-5', 'db:keyring': 'Nr-6', 'name': 'vm1'}",
         {"Nr-1", "Nr-2", "None", "Nr-4", "Nr-5", "Nr-6"},
         {"'passcode': ***", "'name': 'vm1'}"}},
        {"busUrl",
         json,
         R"({"computeFault": {"code": 500, "message": "No reply from rabbit://nova:Bus-Pw1@controller:5672//"}})",
         {"Bus-Pw1", "nova:"},
         {"No reply from rabbit://***@controller:5672//"}},
        // A user that holds '@', a password that holds what ends an authority.
        {"userWithAt",
         text,
         "POST request to [http://john@example.com:Ua/1?2#3@localhost:5000/v3/auth/tokens] got no answer",
         {"john", "example.com", "Ua/1", "?2#3"},
         {"POST request to [http://***@localhost:5000/v3/auth/tokens] got no answer"}},
        // Quotes as numeric entities in any spelling.
        {"numericEntities",
         html,
         "<html><head><title>400 Bad Request</title></head><body>Value: {&#034;adminPass&#034;: &#034;Ent-1&#034;, "
         "&#0034;password&#0034;: &#x022;Ent-2&#X22;, &#x0027;passcode&#x0027;: &#39;Ent-3&#039;, "
         "&#34;Authorization&#34;: &#34;Bearer Ent-4&#34;, &#34;name&#34;: &#34;vm1&#34;}</body></html>",
         {"Ent-1", "Ent-2", "Ent-3", "Ent-4"},
         {"400 Bad Request", "Value: {", "vm1"}},
        // A token object keeps its user's and project's ids; its own id goes.
        {"tokenObject",
         text,
         "Value: {'token': {'user': {'id': 'u-1'}, 'id': 'Tok-Secret', 'project': {'id': 'p-1'}}, 'name': 'vm1'}",
         {"Tok-Secret"},
         {"{'token': {'user': {'id': 'u-1'}, 'id': '***', 'project': {'id': 'p-1'}}, 'name': 'vm1'}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = Answer::Json(400, c.body);
        answer.contentType = c.contentType;
        server.Script("GET", "/e", {answer});
        DirectConnection conn(&state, server.BaseUrl(), "t");
        tqtest::LogCapture log;
        std::string response;
        ASSERT_FALSE(conn.GET("", "", "/e", response, true));
        ASSERT_EQ(response, c.body);
        std::string logged;  // the answer as the dump shows it
        for (const auto& record : log.Records())
            if (record.text.find("Response of [GET]") == 0) logged = record.text;
        ASSERT_FALSE(logged.empty()) << log.Text();
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(state.message.find(secret), std::string::npos) << secret << " in " << state.message;
            EXPECT_EQ(log.Text().find(secret), std::string::npos) << secret << " in " << log.Text();
        }
        for (const std::string& context : c.context) {
            EXPECT_NE(state.message.find(context), std::string::npos) << context << " not in " << state.message;
            EXPECT_NE(logged.find(context), std::string::npos) << context << " not in " << logged;
        }
        // The body as it came, through every other way to the host.
        TQOpenStackErrorState other;
        TQOpenStackErrorHandler(&other).SetErrorMessage(c.body);
        tqtest::LogCapture line;
        EvEvent().Error("origin()", "refused: [%s]", c.body.c_str());
        ASSERT_EQ(line.Records().size(), 1u);
        const std::string ways[] = {other.message, line.Records()[0].text, MessageOfLogLine(c.body, "")};
        for (const std::string& way : ways)
            for (const std::string& secret : c.secrets) EXPECT_EQ(way.find(secret), std::string::npos) << way;
    }
}

TEST_F(ConnectionTest, RefusalsAreShownButAnAwaited404StaysDebug) {
    server.Script("GET", "/gone", {Answer::Json(404, "")});
    server.Script("GET", "/refused", {Answer::Json(403, R"({"forbidden":{"code":403,"message":"no"}})")});
    DirectConnection conn(&state, server.BaseUrl(), "t");
    tqtest::LogCapture log;
    std::string response;
    EXPECT_FALSE(conn.GET("", "", "/gone", response));
    EXPECT_FALSE(conn.GET("", "", "/refused", response));
    std::vector<tq::log::Severity> severities;
    for (const auto& r : log.Records())
        if (r.text.find("answered HTTP") != std::string::npos) severities.push_back(r.severity);
    EXPECT_EQ(severities, (std::vector<tq::log::Severity>{tq::log::Severity::Debug, tq::log::Severity::Warning}));
}

TEST_F(ConnectionTest, LongErrorBodiesAreCut) {
    server.Script("GET", "/e", {Answer::Json(500, std::string(10000, 'x'))});
    DirectConnection conn(&state, server.BaseUrl(), "t");
    std::string response;
    EXPECT_FALSE(conn.GET("", "", "/e", response));
    EXPECT_EQ(response.size(), 10000u);  // the caller still gets the whole body
    EXPECT_LT(state.message.size(), 4200u);
}

TEST_F(ConnectionTest, NoAnswerNamesMethodUrlAndTransportText) {
    const std::string base = "http://user:pw@localhost:" + std::to_string(tqtest::UnusedPort());
    DirectConnection conn(&state, base, "t");
    state.code = 404;
    state.message = "old";
    std::string response;
    EXPECT_FALSE(conn.POST("", "", "/servers", "{}", response));
    EXPECT_EQ(state.code, 0);
    EXPECT_NE(state.message.find("POST request to [http://***@localhost:"), std::string::npos) << state.message;
    EXPECT_NE(state.message.find("/servers] got no answer: "), std::string::npos) << state.message;
    EXPECT_EQ(state.message.find("pw"), std::string::npos);
}

TEST_F(ConnectionTest, SuccessLeavesTheErrorStateAlone) {
    server.Script("GET", "/ok", {Answer::Json(200, "{}")});
    state.code = 404;
    state.message = "earlier failure";
    DirectConnection conn(&state, server.BaseUrl(), "t");
    std::string response;
    EXPECT_TRUE(conn.GET("", "", "/ok", response));
    EXPECT_EQ(state.code, 404);
    EXPECT_EQ(state.message, "earlier failure");
}

TEST_F(ConnectionTest, SubjectTokenIsCapturedOnlyFromAnAnswerWithABody) {
    server.Script(
        "POST", "/auth/tokens",
        {Answer::Json(201, R"({"token":{}})").WithHeader("X-Subject-Token", "gAAAA-one"),
         Answer::Json(201, "").WithHeader("X-Subject-Token", "gAAAA-two"), Answer::Json(201, R"({"token":{}})")});
    DirectConnection conn(&state, server.BaseUrl(), "");
    std::string response;
    ASSERT_TRUE(conn.POST("", "", "/auth/tokens", "{}", response, false));
    EXPECT_EQ(conn.getSubjectToken(), "X-Subject-Token: gAAAA-one");
    ASSERT_TRUE(conn.POST("", "", "/auth/tokens", "{}", response, false));
    EXPECT_EQ(conn.getSubjectToken(), "");
    ASSERT_TRUE(conn.POST("", "", "/auth/tokens", "{}", response, false));
    EXPECT_EQ(conn.getSubjectToken(), "");  // never a stale token from an earlier answer
}

TEST_F(ConnectionTest, DumpsAreRedactedAndOnlyWhenAsked) {
    server.Script("POST", "/servers", {Answer::Json(202, R"({"server":{"adminPass":"S3cret!","id":"1"}})")});
    DirectConnection conn(&state, server.BaseUrl(), "tok-secret");
    tqtest::LogCapture log;
    std::string response;
    ASSERT_TRUE(conn.POST("", "", "/servers", R"({"server":{"adminPass":"Mine!"}})", response, true));
    EXPECT_TRUE(log.Contains("Request to [POST]"));
    EXPECT_TRUE(log.Contains("Response of [POST] request"));
    EXPECT_FALSE(log.Contains("S3cret!"));
    EXPECT_FALSE(log.Contains("Mine!"));
    EXPECT_FALSE(log.Contains("tok-secret"));
    ASSERT_TRUE(conn.POST("", "", "/servers", R"({"auth":{"password":"x"}})", response, false));
    EXPECT_EQ(log.Text().find("\"auth\""), std::string::npos);
}

TEST_F(ConnectionTest, QueryArgumentsAndEscaping) {
    DirectConnection conn(&state, "", "");
    std::string url = "/servers/detail";
    conn.appendQueryStringArgument(url, "name=%s", conn.UrlEncode("^vm 1$").c_str());
    conn.appendQueryStringArgument(url, "all_tenants=%d", 1);
    EXPECT_EQ(url, "/servers/detail?name=%5Evm%201%24&all_tenants=1");
    std::string longUrl = "/x";
    std::string longName(3000, 'a');
    conn.appendQueryStringArgument(longUrl, "name=%s", longName.c_str());
    EXPECT_EQ(longUrl.size(), 2u + 1u + 5u + 3000u);  // never cut into a wider filter
    EXPECT_EQ(conn.UrlEncode(""), "");
    EXPECT_EQ(conn.UrlEncode("../../x"), "..%2F..%2Fx");
    EXPECT_EQ(conn.UrlEncode(".."), "%2E%2E");  // a whole dot segment would climb the path
    EXPECT_EQ(conn.UrlEncode("."), "%2E");
    EXPECT_STREQ(TQOpenStackConnection::_httpReqTypeToString(4), "UNKNOWN");
}

TEST_F(ConnectionTest, DebugSettingMovesDumpsToLevelZero) {
    server.Script("GET", "/x", {Answer::Json(200, "{}")});
    tqtest::ScopedConfig config{{"nOpenStackDebugEnabled", "1"}};
    DirectConnection conn(&state, server.BaseUrl(), "");
    tqtest::LogCapture log;
    std::string response;
    ASSERT_TRUE(conn.GET("", "", "/x", response));
    bool sawLevelZeroDump = false;
    for (const auto& r : log.Records())
        if (r.text.find("Request to [GET]") != std::string::npos) sawLevelZeroDump = r.level == 0;
    EXPECT_TRUE(sawLevelZeroDump);
}

}  // namespace
