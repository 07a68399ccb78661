#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/tqcomputeWrapper.h"
#include "compute/novaWrapper.h"
#include "platform/evEvent.h"
#include "platform/redact.h"
#include "platform/tqLibCurl.h"
#include "platform/tqPlatformSettings.h"
#include "platform/zrSleep.h"
#include "storage/cinderWrapper.h"
#include "tests/support/redactionTexts.h"
#include "tests/support/testHooks.h"

namespace {

struct NumberCase {
    const char* text;
    bool converts;
    unsigned long value;
};

TEST(Configuration, NumberConversionTable) {
    const NumberCase cases[] = {
        {"0", true, 0},     {"10000", true, 10000}, {" 42 ", true, 42},
        {"true", true, 1},  {"Yes", true, 1},       {"on", true, 1},
        {"false", true, 0}, {"NO", true, 0},        {"off", true, 0},
        {"-1", false, 0},   {"12abc", false, 0},    {"", false, 0},
        {"1.5", false, 0},  {"0x10", false, 0},     {"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        unsigned long v = 777;
        EXPECT_EQ(TQPlatformSettings::ToNumber(c.text, v), c.converts) << c.text;
        EXPECT_EQ(v, c.converts ? c.value : 777ul) << c.text;
    }
}

TEST(Configuration, BooleanConversionTable) {
    const std::pair<const char*, int> cases[] = {{"true", 1}, {"FALSE", 0}, {"yes", 1}, {"off", 0},
                                                 {"1", 1},    {"0", 0},     {"5", 1},   {"maybe", -1}};
    for (const auto& c : cases) {
        bool b = false;
        bool ok = TQPlatformSettings::ToBoolean(c.first, b);
        EXPECT_EQ(ok, c.second != -1) << c.first;
        if (ok) {
            EXPECT_EQ(b, c.second == 1) << c.first;
        }
    }
}

TEST(Configuration, PresetStaysWhenAbsentOrNotConvertible) {
    tqtest::ScopedConfig config{{"nBad", "abc"}, {"nGood", "5"}, {"sName", "value"}, {"bFlag", "on"}};
    TQPlatformSettings info;
    unsigned long n = 10000;
    info.getNumber("VirtualServer", "nAbsent", &n);
    EXPECT_EQ(n, 10000ul);
    info.getNumber("VirtualServer", "nBad", &n);
    EXPECT_EQ(n, 10000ul);
    info.getNumber("VirtualServer", "nGood", &n);
    EXPECT_EQ(n, 5ul);
    std::string s = "preset";
    info.getString("VirtualServer", "sAbsent", &s);
    EXPECT_EQ(s, "preset");
    info.getString("VirtualServer", "sName", &s);
    EXPECT_EQ(s, "value");
    bool b = false;
    info.getBoolean("VirtualServer", "bFlag", &b);
    EXPECT_TRUE(b);
    unsigned long asNumber = 0;
    info.getNumber("VirtualServer", "bFlag", &asNumber);  // b keys are also read as numbers
    EXPECT_EQ(asNumber, 1ul);
}

TEST(Configuration, ReadsTheIniFileAndOverridesWin) {
    std::string path = ::testing::TempDir() + "/tq-config.ini";
    {
        std::ofstream f(path);
        f << "; comment\n[Other]\nnKey = 1\n[VirtualServer]\n  nKey = 2  \nsText = \"quoted value\"\n";
    }
    ::setenv("TQ_OPENSTACK_CONFIG", path.c_str(), 1);
    TQPlatformSettings info;
    unsigned long n = 0;
    std::string s;
    info.getNumber("VirtualServer", "nKey", &n);
    info.getString("VirtualServer", "sText", &s);
    EXPECT_EQ(n, 2ul);
    EXPECT_EQ(s, "quoted value");
    {
        tqtest::ScopedConfig config{{"nKey", "3"}};
        info.getNumber("VirtualServer", "nKey", &n);
        EXPECT_EQ(n, 3ul);
    }
    ::unsetenv("TQ_OPENSTACK_CONFIG");
    std::remove(path.c_str());
}

// The warning lines captured, in order.
std::vector<std::string> Warnings(const tqtest::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.Records())
        if (r.severity == tq::log::Severity::Warning) out.push_back(r.text);
    return out;
}

// Points TQ_OPENSTACK_CONFIG at a path for the life of the object.
class ScopedConfigFile {
public:
    explicit ScopedConfigFile(const std::string& path) { ::setenv("TQ_OPENSTACK_CONFIG", path.c_str(), 1); }
    ~ScopedConfigFile() { ::unsetenv("TQ_OPENSTACK_CONFIG"); }
};

// Keys are read at the moment of use, over and over: a file that cannot be
// read is one warning naming it, not one per read, and every key keeps its
// default. Once the file has been read, losing it again is news.
TEST(Configuration, AFileThatCannotBeReadIsOneWarningAndTheDefaultsStand) {
    const std::string dir = ::testing::TempDir() + "/tq-config-dir.ini";
    ::mkdir(dir.c_str(), 0700);
    const std::string missing = ::testing::TempDir() + "/tq-config-missing.ini";
    std::remove(missing.c_str());
    for (const std::string& path : {missing, dir}) {
        tqtest::LogCapture capture;
        ScopedConfigFile file(path);
        for (int read = 0; read < 3; ++read) {
            TQLibCurlOptions o = TQLibCurlOptions::FromConfiguration();
            EXPECT_EQ(o.requestTimeoutSec, 600) << path;
            EXPECT_EQ(o.connectTimeoutSec, 30) << path;
            TQPlatformSettings info;
            std::string text = "preset";
            EXPECT_FALSE(info.getString("VirtualServer", "sXRoleName", &text));
            EXPECT_EQ(text, "preset");
        }
        const auto warnings = Warnings(capture);
        ASSERT_EQ(warnings.size(), 1u) << capture.Text();
        EXPECT_NE(warnings[0].find("[" + path + "]"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("TQ_OPENSTACK_CONFIG"), std::string::npos) << warnings[0];
        EXPECT_TRUE(capture.Errors().empty()) << capture.Errors();
    }

    tqtest::LogCapture capture;
    ScopedConfigFile file(missing);
    TQPlatformSettings info;
    { std::ofstream(missing) << "[VirtualServer]\nnOpenStackRequestTimeoutSec=45\n"; }
    EXPECT_EQ(TQLibCurlOptions::FromConfiguration().requestTimeoutSec, 45);
    EXPECT_TRUE(Warnings(capture).empty()) << capture.Text();
    std::remove(missing.c_str());
    for (int read = 0; read < 3; ++read) EXPECT_EQ(TQLibCurlOptions::FromConfiguration().requestTimeoutSec, 600);
    EXPECT_EQ(Warnings(capture).size(), 1u) << capture.Text();
    ::rmdir(dir.c_str());
}

// The two values a host may well write: a time-out with its unit, and a
// boolean that is neither. Each is one warning naming the key and the
// value however often it is read, and the default stays; a new value of
// the key is a new warning.
TEST(Configuration, AValueItsKeyCannotUseIsOneWarningAndTheDefaultStays) {
    const std::string path = ::testing::TempDir() + "/tq-config-values.ini";
    {
        std::ofstream(path) << "[VirtualServer]\nnOpenStackRequestTimeoutSec=3s\nbOpenStackInsecureTLS=maybe\n"
                               "nOpenStackConnectTimeoutSec=12\n";
    }
    tqtest::LogCapture capture;
    ScopedConfigFile file(path);
    for (int read = 0; read < 5; ++read) {
        TQLibCurlOptions o = TQLibCurlOptions::FromConfiguration();
        EXPECT_EQ(o.requestTimeoutSec, 600);
        EXPECT_FALSE(o.insecureTls);
        EXPECT_EQ(o.connectTimeoutSec, 12);
    }
    auto warnings = Warnings(capture);
    ASSERT_EQ(warnings.size(), 2u) << capture.Text();
    EXPECT_NE(warnings[0].find("[nOpenStackRequestTimeoutSec]"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("[3s]"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("[600]"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("[bOpenStackInsecureTLS]"), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[1].find("[maybe]"), std::string::npos) << warnings[1];
    EXPECT_TRUE(capture.Errors().empty()) << capture.Errors();

    // An override of the same key with another unusable value, and a
    // number outside what the key allows (0 and above a week would be no
    // time-out at all).
    {
        tqtest::ScopedConfig config{{"nOpenStackRequestTimeoutSec", "604801"}};
        for (int read = 0; read < 3; ++read) EXPECT_EQ(TQLibCurlOptions::FromConfiguration().requestTimeoutSec, 600);
    }
    warnings = Warnings(capture);
    ASSERT_EQ(warnings.size(), 3u) << capture.Text();
    EXPECT_NE(warnings[2].find("[604801]"), std::string::npos) << warnings[2];
    EXPECT_NE(warnings[2].find("from 1 to 604800"), std::string::npos) << warnings[2];
    std::remove(path.c_str());
}

// A key that takes one of a few words (the endpoint interface): a
// misspelt one keeps the default as before, but no longer silently.
TEST(Configuration, AWordThatIsNoneOfTheKeysChoicesIsOneWarning) {
    tqtest::LogCapture capture;
    const struct {
        const char* value;
        const char* read;
        bool warned;
    } cases[] = {
        {"Internal", "internal", false},  {" admin ", "admin", false},       {"", "public", false},
        {"internl-typo", "public", true}, {"internl-typo", "public", false},  // once per value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        tqtest::ScopedConfig config{{"sOpenStackEndpointType", c.value}};
        const std::size_t before = Warnings(capture).size();
        std::string type = "public";
        TQPlatformSettings().getChoice("VirtualServer", "sOpenStackEndpointType", &type,
                                       {"public", "internal", "admin"});
        EXPECT_EQ(type, c.read);
        const auto warnings = Warnings(capture);
        ASSERT_EQ(warnings.size(), before + (c.warned ? 1 : 0)) << capture.Text();
        if (c.warned) {
            EXPECT_NE(warnings.back().find("[sOpenStackEndpointType]"), std::string::npos) << warnings.back();
            EXPECT_NE(warnings.back().find("not one of public, internal, admin"), std::string::npos) << warnings.back();
        }
    }
}

// A boolean key may be written as a number, and a key read as a number
// (the b-keys of the vendor switches) as a word: neither is a fault.
TEST(Configuration, BooleansWrittenAsNumbersAndNumbersAsWordsAreNoFault) {
    tqtest::LogCapture capture;
    tqtest::ScopedConfig config{{"bSkipTenantCheck", "1"}, {"bEnableFusionCloud", "true"}, {"bUseSnapCopy", "0"}};
    TQPlatformSettings info;
    for (int read = 0; read < 2; ++read) {
        bool skip = false;
        EXPECT_TRUE(info.getBoolean("VirtualServer", "bSkipTenantCheck", &skip));
        EXPECT_TRUE(skip);
        unsigned long fusion = 0, snapCopy = 7;
        EXPECT_TRUE(info.getNumber("VirtualServer", "bEnableFusionCloud", &fusion));
        EXPECT_EQ(fusion, 1ul);
        EXPECT_TRUE(info.getNumber("VirtualServer", "bUseSnapCopy", &snapCopy));
        EXPECT_EQ(snapCopy, 0ul);
    }
    EXPECT_TRUE(Warnings(capture).empty()) << capture.Text();
}

// The poll interval, or count, that a service client reads when it is made.
template <class Client>
unsigned long PollSetting(bool interval) {
    TQOpenStackErrorState state;
    Client client(&state);
    return interval ? client.PollInterval() : client.PollCount();
}

// Every number with a range: a word (only the b-keys take words), and a
// value outside the range, are each one warning naming the key and the
// value, however often read, and the default stays; the ends of a range are
// taken.
TEST(Configuration, ANumberOutsideItsRangeOrWrittenAsAWordIsOneWarningAndTheDefaultStays) {
    const auto timeout = [] {
        return static_cast<unsigned long>(TQLibCurlOptions::FromConfiguration().requestTimeoutSec);
    };
    const auto connectTimeout = [] {
        return static_cast<unsigned long>(TQLibCurlOptions::FromConfiguration().connectTimeoutSec);
    };
    const auto maxResponseMb = [] { return TQLibCurlOptions::FromConfiguration().maxResponseBytes >> 20; };
    const auto cinderInterval = [] { return PollSetting<TQCinderWrapper>(true); };
    const auto cinderCount = [] { return PollSetting<TQCinderWrapper>(false); };
    const auto novaCount = [] { return PollSetting<TQNovaWrapper>(false); };
    const auto agentInterval = [] { return PollSetting<TQComputeWrapper>(true); };
    const struct {
        const char* key;
        const char* value;
        std::function<unsigned long()> read;
        unsigned long expected;
        const char* why;  // in the warning; null for none
    } cases[] = {
        {"nOpenStackRequestTimeoutSec", "on", timeout, 600, "a word where a number is wanted"},
        {"nOpenStackRequestTimeoutSec", "true", timeout, 600, "a word where a number is wanted"},
        {"nOpenStackConnectTimeoutSec", "0", connectTimeout, 30, "not a number from 1 to 86400"},
        {"nOpenStackConnectTimeoutSec", "86400", connectTimeout, 86400, nullptr},
        {"nOpenStackRequestTimeoutSec", "604801", timeout, 600, "not a number from 1 to 604800"},
        {"nOpenStackMaxResponseMB", "0", maxResponseMb, 256, "not a number from 1 to 1048576"},
        {"nOpenStackMaxResponseMB", "1048576", maxResponseMb, 1048576, nullptr},
        {"nCINDERPOLLINTERVAL", "0", cinderInterval, 10000, "not a number from 1 to 3600000"},
        {"nCINDERPOLLINTERVAL", "99999999", cinderInterval, 10000, "not a number from 1 to 3600000"},
        {"nCINDERPOLLINTERVAL", "yes", cinderInterval, 10000, "a word where a number is wanted"},
        {"nCINDERPOLLINTERVAL", "1", cinderInterval, 1, nullptr},
        {"nCINDERPOLLINTERVAL", "3600000", cinderInterval, 3600000, nullptr},
        {"nCINDERRETRYCT", "1000001", cinderCount, 720, "not a number from 0 to 1000000"},
        {"nCINDERRETRYCT", "0", cinderCount, 0, nullptr},
        {"nCINDERRETRYCT", "1000000", cinderCount, 1000000, nullptr},
        {"nNOVALRETRYCT", "off", novaCount, 360, "a word where a number is wanted"},
        {"nTQCOMPUTEPOLLINTERVAL", "3600001", agentInterval, 5000, "not a number from 1 to 3600000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        tqtest::LogCapture capture;
        tqtest::ScopedConfig config{{c.key, c.value}};
        for (int read = 0; read < 3; ++read) EXPECT_EQ(c.read(), c.expected);
        const auto warnings = Warnings(capture);
        if (!c.why) {
            EXPECT_TRUE(warnings.empty()) << capture.Text();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << capture.Text();
        EXPECT_NE(warnings[0].find(std::string("[") + c.key + "]"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(std::string("[") + c.value + "]"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.why), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("the default [" + std::to_string(c.expected) + "] is kept"), std::string::npos)
            << warnings[0];
    }
}

// What was warned about is remembered per key, its last unusable value
// only: the memory of it cannot grow with each new bad value. An unusable
// value met again after another one is news again.
TEST(Configuration, AKeysUnusableValueIsReportedOnceUntilItChanges) {
    tqtest::LogCapture capture;
    const struct {
        const char* value;
        bool warned;
    } reads[] = {{"3s", true}, {"3s", false}, {"4s", true}, {"45", false}, {"4s", false}, {"3s", true}, {"3s", false}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.value);
        tqtest::ScopedConfig config{{"nOpenStackRequestTimeoutSec", r.value}};
        const std::size_t before = Warnings(capture).size();
        TQLibCurlOptions::FromConfiguration();
        EXPECT_EQ(Warnings(capture).size(), before + (r.warned ? 1 : 0)) << capture.Text();
    }
}

// The file is read again whenever it may have changed: an edit within the
// same second to a value of the same length, and one within the same tick
// of the file system's clock as a recent edit, which keeps even the
// nanoseconds of the modification time.
TEST(Configuration, AnEditOfTheFileIsReadHoweverCloseToTheOneBefore) {
    const std::string path = ::testing::TempDir() + "/tq-config-edits.ini";
    ScopedConfigFile file(path);
    const std::time_t longAgo = std::time(nullptr) - 3600;
    const std::time_t now = std::time(nullptr);
    const struct {
        const char* timeout;
        std::time_t second;
        long nanoseconds;
    } edits[] = {
        {"41", longAgo, 100},
        {"42", longAgo, 200},  // the same second
        {"43", now, 300},
        {"44", now, 300},  // the same stamp, just now
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.timeout);
        std::ofstream(path) << "[VirtualServer]\nnOpenStackRequestTimeoutSec=" << e.timeout << "\n";
        const timespec stamp{e.second, e.nanoseconds};
        const timespec times[2] = {stamp, stamp};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        for (int read = 0; read < 2; ++read)
            EXPECT_EQ(TQLibCurlOptions::FromConfiguration().requestTimeoutSec, std::stol(e.timeout));
    }
    std::remove(path.c_str());
}

TEST(Redaction, MasksSecretsInEveryForm) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"password": "hunter2", "name": "u"})", R"({"password": "***", "name": "u"})"},
        {R"({"server":{"adminPass":"Xy9","id":"1"}})", R"({"server":{"adminPass":"***","id":"1"}})"},
        {R"({"transfer":{"auth_key":"abc123"}})", R"({"transfer":{"auth_key":"***"}})"},
        {R"({"client_secret": "s", "secret":42})", R"({"client_secret": "***", "secret":***})"},
        {R"({"pw":"with \"quote\" inside","password":"a\"b"})", R"({"pw":"with \"quote\" inside","password":"***"})"},
        {R"(config="{\"adminPass\":\"inner\"}")", R"(config="{\"adminPass\":\"***\"}")"},
        {"X-Auth-Token: gAAAAsecret\r\nAccept: x", "X-Auth-Token: ***\r\nAccept: x"},
        {"x-subject-token:abc", "x-subject-token:***"},
        {"https://user:pw@host:5000/v3", "https://***@host:5000/v3"},
        // A token object's own id, wherever it stands in it; the ids of what
        // it names are kept.
        {R"({"token":{"id":"tok-id","expires_at":"t"}})", R"({"token":{"id":"***","expires_at":"t"}})"},
        {R"({"access":{"token":{"tenant":{"id":"p1","name":"demo"},"id":"gAAAA-v2","audit_ids":["a}{"]},"user":{"id":"u1"}}})",
         R"({"access":{"token":{"tenant":{"id":"p1","name":"demo"},"id":"***","audit_ids":["a}{"]},"user":{"id":"u1"}}})"},
        {R"({"token": {"user": {"id": "u1"}, "project": {"id": "p1"}}, "id": "other"})",
         R"({"token": {"user": {"id": "u1"}, "project": {"id": "p1"}}, "id": "other"})"},
        {R"(config="{\"token\":{\"user\":{\"id\":\"u\"},\"id\":\"abc\"}}")",
         R"(config="{\"token\":{\"user\":{\"id\":\"u\"},\"id\":\"***\"}}")"},
        {R"({"keypair":{"private_key":"-----BEGIN KEY-----\nMIIE\n-----END KEY-----\n","public_key":"ssh-rsa A"}})",
         R"({"keypair":{"private_key":"***","public_key":"ssh-rsa A"}})"},
        // A quote after escaped backslashes may close the string or, in JSON
        // held in a Python string, be escaped itself: masking goes on to the
        // next quote that nothing escapes.
        {R"({"password":"ends\\","x":1})", R"({"password":"***"x":1})"},
        {R"("{\"password\":\"in \\\"q\\\" x\",\"k\":1}")", R"("{\"password\":\"***\",\"k\":1}")"},
        {"no secrets here", "no secrets here"},
        // Python's repr, as the compute service quotes a refused body.
        {"{'name': 'vm1', 'adminPass': 'pw', 'x': 1}", "{'name': 'vm1', 'adminPass': '***', 'x': 1}"},
        {R"({'password': "it's", 'k': 'v'})", R"({'password': "***", 'k': 'v'})"},
        {R"({'password': 'a\'b"c\\d', 'k': 'v'})", R"({'password': '***', 'k': 'v'})"},
        // The same inside a JSON answer, where each of Python's backslashes is two.
        {R"("message": "Value: {'adminPass': 'a\\'b\"c\\\\d', 'k': 'v'}")",
         R"("message": "Value: {'adminPass': '***', 'k': 'v'}")"},
        {"{'password': b'raw', 'k': u'v'}", "{'password': b'***', 'k': u'v'}"},
        // Values of every shape, nested ones whole.
        {R"({"password": {"user": {"name": "u", "password": "p"}}, "k": 1})", R"({"password": ***, "k": 1})"},
        {R"({"secret": ["a", "]", {"b": 1}], "k": [2]})", R"({"secret": ***, "k": [2]})"},
        {"{'auth_key': ('a', ')'), 'password': None, 'secret': True}",
         "{'auth_key': ***, 'password': ***, 'secret': ***}"},
        {R"(s="{\"password\": {\"a\": \"}\"}, \"k\": 1}")", R"(s="{\"password\": ***, \"k\": 1}")"},
        // JSON held in a Python string held in JSON: the inner quotes stand
        // after one backslash, the inner escapes after four.
        {R"({"m": "{'body': '{\"name\": \"n\", \"adminPass\": \"S\\\\\"})}x\"}'}"})",
         R"({"m": "{'body': '{\"name\": \"n\", \"adminPass\": \"***\"}'}"})"},
        // A string ending in a backslash inside a secret array: a bracket in
        // the next string never ends the array early.
        {R"({'adminPass': [' ;\\', "S:{')Z"], 'after': 'x'})", R"({'adminPass': ***, 'after': 'x'})"},
        // Quotes written as HTML entities, where a page is logged as it came.
        {"{&quot;password&quot;: &quot;pw&quot;, &#39;secret&#39;: &#x27;s&#x27;, &#34;k&#34;: 1}",
         "{&quot;password&quot;: &quot;***&quot;, &#39;secret&#39;: &#x27;***&#x27;, &#34;k&#34;: 1}"},
        {"{&#X27;adminPass&#X27;: {&#x27;a&#x27;: &#x27;}&#x27;}, &#x27;k&#x27;: 1}",
         "{&#X27;adminPass&#X27;: ***, &#x27;k&#x27;: 1}"},
        // A token object in repr: its own id only.
        {"{'token': {'user': {'id': 'u1'}, 'id': 'tok', 'methods': ['password']}}",
         "{'token': {'user': {'id': 'u1'}, 'id': '***', 'methods': ['password']}}"},
        {R"({"token": {"token": {"id": "inner"}, "id": "outer", "password": "p"}})",
         R"({"token": {"token": {"id": "***"}, "id": "***", "password": "***"}})"},
        // Names that merely hold a word, and words that are not names.
        {"{'methods': ['password'], 'note': 'the password: x'}",
         "{'methods': ['password'], 'note': 'the password: x'}"},
        {R"({"note": "reset the db password", "k": "it's a token: v"})",
         R"({"note": "reset the db password", "k": "it's a token: v"})"},
        {R"({"token x": 1, "token_type": 2, "authorization_url": 3})",
         R"({"token x": 1, "token_type": 2, "authorization_url": 3})"},
        // Names holding characters that no other name holds: namespaced
        // metadata keys, blanks, slashes, the other quote.
        {"{'metadata': {'db:password': 'hunter2', 'password:old': 'p0', 'k': 'v'}}",
         "{'metadata': {'db:password': '***', 'password:old': '***', 'k': 'v'}}"},
        {R"({"app password": "hunter2", "vault/secret": ["s"], "x token": {"id": "t"}})",
         R"({"app password": "***", "vault/secret": ***, "x token": ***})"},
        {R"({"it's password": "x", 'say "secret"': 1})", R"({"it's password": "***", 'say "secret"': ***})"},
        {R"("message": "Value: {'metadata': {'app:db_password': 's3'}, 'name': 'vm'}")",
         R"("message": "Value: {'metadata': {'app:db_password': '***'}, 'name': 'vm'}")"},
        {R"(s="{\"vault/secret\": \"s\", \"k\": 1}")", R"(s="{\"vault/secret\": \"***\", \"k\": 1}")"},
        {"{&quot;db:password&quot;: &quot;pw&quot;}", "{&quot;db:password&quot;: &quot;***&quot;}"},
        // A token object in an array or a tuple of another: each its own id.
        {R"({"token": {"list": [{"token": {"id": "in-array", "user": {"id": "u"}}}], "id": "outer"}})",
         R"({"token": {"list": [{"token": {"id": "***", "user": {"id": "u"}}}], "id": "***"}})"},
        {"{'token': {'t': ({'token': {'id': 'in-tuple'}},), 'id': 'outer'}}",
         "{'token': {'t': ({'token': {'id': '***'}},), 'id': '***'}}"},
        // Names that hold what a volume's connection data, a one-time code, a
        // token's id or a request's header carry, in every shape.
        {R"({"admin_pass": "a1", "keyring": "[client.c]\n\tkey = AQ==\n", "passcode": 123456, "token_id": "t4", )"
         R"("Authorization": "Bearer b5", "k": 1})",
         R"({"admin_pass": "***", "keyring": "***", "passcode": ***, "token_id": "***", "Authorization": "***", "k": 1})"},
        {"{'admin_pass': 'a1', 'keyring': b'k2', 'passcode': None, 'token_id': ('t4',), 'Authorization': 'Basic b5'}",
         "{'admin_pass': '***', 'keyring': b'***', 'passcode': ***, 'token_id': ***, 'Authorization': '***'}"},
        {R"(s="{\"keyring\": \"k\", \"proxy-authorization\": \"Bearer b\", \"k\": 1}")",
         R"(s="{\"keyring\": \"***\", \"proxy-authorization\": \"***\", \"k\": 1}")"},
        {R"("message": "Value: {'admin_pass': 'a\\'b', 'passcode': '9', 'k': 'v'}")",
         R"("message": "Value: {'admin_pass': '***', 'passcode': '***', 'k': 'v'}")"},
        {"{'db:keyring': 'k', 'x authorization': 'y', 'app/token_id': 'z', 'k': 'v'}",
         "{'db:keyring': '***', 'x authorization': '***', 'app/token_id': '***', 'k': 'v'}"},
        {"{&quot;passcode&quot;: &quot;p&quot;, &#39;Authorization&#39;: &#39;Bearer b&#39;}",
         "{&quot;passcode&quot;: &quot;***&quot;, &#39;Authorization&#39;: &#39;***&#39;}"},
        // Quotes as numeric entities in any form, each spelling standing for
        // the one character; a numeric entity for another character is none.
        {"{&#034;adminPass&#034;: &#0034;a1&#x022;, &#X0027;keyring&#x27;: &#000039;k2&#39;, &#x22;k&#34;: 1}",
         "{&#034;adminPass&#034;: &#0034;***&#x022;, &#X0027;keyring&#x27;: &#000039;***&#39;, &#x22;k&#34;: 1}"},
        {"&#60;password&#62;: kept, &#x26;password&#x26;: kept, &#34password&#34;: kept",
         "&#60;password&#62;: kept, &#x26;password&#x26;: kept, &#34password&#34;: kept"},
        // User information in a logged URL, its password holding what ends
        // an authority; the URL ends at a blank or a quote.
        {"POST request to [http://admin:Pw+b/c9=@localhost:5000/v3/auth/tokens] got no answer",
         "POST request to [http://***@localhost:5000/v3/auth/tokens] got no answer"},
        {R"({"url": "https://admin:12/34@host/v3", "mail": "a@b"})",
         R"({"url": "https://***@host/v3", "mail": "a@b"})"},
        {"see http://host:8774/v2.1 and a@b", "see http://host:8774/v2.1 and a@b"},
        // A user that holds '@', with a password that holds what ends an
        // authority.
        {"POST request to [http://john@example.com:Pa/1?2#3@localhost:5000/v3/auth/tokens] got no answer",
         "POST request to [http://***@localhost:5000/v3/auth/tokens] got no answer"},
        {"[https://john@example.com:a?b@host/v3]", "[https://***@host/v3]"},
        {"Timed out: rabbit://nova:pw@controller:5672//", "Timed out: rabbit://***@controller:5672//"},
        {"[http://a.b:P://3://=?27W@10.0.0.1/v3]", "[http://***@10.0.0.1/v3]"},
    };
    for (const auto& c : cases) EXPECT_EQ(tq::redact::Secrets(c.first), c.second) << c.first;
}

// Answers and pages can be megabytes: masking takes one pass over them,
// whatever they hold. Over these texts, each of which once cost time
// growing with the square of its size, a pass takes milliseconds and a
// quadratic one minutes, beyond the test's time limit; bench_redact times
// them. However much of a text is masked whole, the secrets after it go.
TEST(Redaction, LargeTextsAreMaskedInOnePass) {
    const std::string tail = R"( {"token": {"id": "tok-tail"}, "password": "pw-tail"})";
    for (const std::string& text : tqtest::AdversarialRedactionTexts(2u << 20, tail)) {
        const std::string masked = tq::redact::Secrets(text);
        EXPECT_FALSE(masked.empty());
        EXPECT_EQ(masked.find("tok-tail"), std::string::npos) << text.substr(0, 40);
        EXPECT_EQ(masked.find("pw-tail"), std::string::npos) << text.substr(0, 40);
    }
}

// Identity URLs are typed by users, with or without a scheme; user
// information must go in either form, and nothing that only looks like it.
TEST(Redaction, UrlsLoseTheirUserInformationWithOrWithoutScheme) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://user:pw@host:5000/v3", "https://***@host:5000/v3"},
        {"user:pw@host:5000/v3", "***@host:5000/v3"},
        {"  user:pw@host/identity/v3/", "  ***@host/identity/v3/"},
        {"a@b:p@w@host", "***@host"},
        {"https://admin:p@ss@host:5000/v3", "https://***@host:5000/v3"},
        {"user:pw@[::1]:5000/v3", "***@[::1]:5000/v3"},
        {"http://[::1]:5000/v3?mail=a@b", "http://[::1]:5000/v3?mail=a@b"},
        // A password typed unescaped may hold what ends an authority.
        {"http://admin:Pw+b/c9=@localhost:5000/v3", "http://***@localhost:5000/v3"},
        {"admin:Pw+b/c9=@localhost:5000/v3", "***@localhost:5000/v3"},
        {"admin:12/34@host", "***@host"},
        {"https://admin:a?b#c@host:5000/v3?x=1", "https://***@host:5000/v3?x=1"},
        {"admin:p@ss/w0rd@host/v3", "***@host/v3"},
        {"http://admin:p w/x@host", "http://***@host"},
        // A user that holds '@', and a password that holds what ends an
        // authority, or "://".
        {"john@example.com:Pa/ss@host:5000/v3", "***@host:5000/v3"},
        {"http://john@example.com:Pa?ss@host/v3", "http://***@host/v3"},
        {"john@example.com:P#ss@host/v3", "***@host/v3"},
        {"admin:pa://ss@host:5000/v3", "***@host:5000/v3"},
        {"https://admin:pa://ss@host:5000/v3", "https://***@host:5000/v3"},
        {"admin:p@ss#word@host:5000/v3", "***@host:5000/v3"},
        {"admin:P?60://W@host", "***@host"},
        {"http://admin:P3#://W@host/v3", "http://***@host/v3"},
        // A lone URL is one URL: a "://" in it, even after a scheme's name,
        // may be a password's, and a URL in its query takes the host along.
        {"admin:Pw?a://x@host/v3", "***@host/v3"},
        {"https://john@example.com:P#b://x@host/v3", "https://***@host/v3"},
        {"user:pw@host?next=https://u2:p2@other/", "***@other/"},
        // Which "host:5000/v3/users/a@b" and "user@host:5000/v3/users/a@b"
        // cannot be told from: their host goes too. With a host that is an
        // IP literal, an '@' after the authority is no user information's.
        {"host:5000/v3/users/a@b", "***@b"},
        {"user@host:5000/v3/users/a@b", "***@b"},
        {"john@[::1]:5000/v3?mail=a@b", "***@[::1]:5000/v3?mail=a@b"},
        {"http://host/v3?mail=a@b", "http://host/v3?mail=a@b"},
        {"host:5000", "host:5000"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tq::redact::UrlWithoutCredentials(c.first), c.second) << c.first;
}

TEST(Redaction, TokenPreviewAndCut) {
    EXPECT_EQ(tq::redact::TokenPreview(" gAAAAABlongtokenvalue"), "gAAAAABl...");
    EXPECT_EQ(tq::redact::TokenPreview("short"), "short");
    EXPECT_EQ(tq::redact::Cut("abcdef", 3), "abc...[3 more bytes]");
}

TEST(Logging, OneLinePerCallRedactedAndLevelled) {
    tqtest::LogCapture capture;
    EvEvent log;
    log.Error("origin()", "failed with password \"%s\"", "x");
    log.DebugLvl("origin()", 2, "{\"password\": \"%s\"}", "hunter2");
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].severity, tq::log::Severity::Error);
    EXPECT_EQ(records[1].text, "{\"password\": \"***\"}");
    EXPECT_EQ(records[1].level, 2);
    EXPECT_EQ(capture.Text().find("hunter2"), std::string::npos);
}

TEST(Logging, AHugeLineIsCut) {
    tqtest::LogCapture capture;
    EvEvent log;
    std::string answer(1 << 20, 'x');
    log.Error("origin()", "unreadable answer [%s]", answer.c_str());
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_LT(capture.Records()[0].text.size(), 200u * 1024);
}

TEST(Clock, SleepAndNowHooks) {
    tqtest::FakeTime time(1000);
    ZRSLEEP_InTeRnAl(3600000, "file", 1);
    EXPECT_EQ(time.SleepCount(), 1u);
    EXPECT_EQ(tq::clock::Now(), 1000 + 3600);
}

}  // namespace
