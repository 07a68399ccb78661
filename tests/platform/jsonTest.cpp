/*
 * Tests cover the JSON layer: text parsed into wmObject and wmValue trees with TqJson::Unserialize
 * or json_spirit::read, written back with TqJson::Serialize, and read through TqJson getters that
 * never throw. They also cover FXString's wide conversion and formatting helpers. Round trips must
 * be byte-exact, including integers beyond int64, reals, bytes that are not valid UTF-8 and member
 * order, and bad input must leave the output as it was. Several tests target a parsed tree whose
 * parts share one arena: edits, copies, moves and reads into such a tree must behave as in a
 * heap-built tree, and parts taken out must outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/fxString.h"
#include "platform/jsonSpirit.h"
#include "platform/tqJson.h"

namespace {

using json_spirit::Value_type;

// Text that must come back byte for byte through Unserialize and Serialize.
struct RoundTrip {
    // Used as the instance name, so it must be a valid gtest name.
    const char* name;
    std::string text;
};

// Lets gtest print a failing parameter by its name instead of its raw text.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class JsonRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Serialize must reproduce the input exactly, so each text is already in the writer's own form: no
// spaces, keys in order, reals written as the writer writes them.
TEST_P(JsonRoundTrip, SerializeGivesBackTheSameText) {
    wmObject obj;
    ASSERT_TRUE(TqJson::Unserialize(GetParam().text, obj)) << GetParam().text;
    EXPECT_EQ(TqJson::Serialize(obj), GetParam().text);
}

// 9223372036854775808 is one past the int64 maximum in the first case, so it must be kept as
// uint64; the invalid bytes in invalidUtf8 must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, JsonRoundTrip,
    ::testing::Values(RoundTrip{"int", R"({"a":-42,"b":0,"c":9223372036854775807})"},
                      RoundTrip{"uint64AboveInt64", R"({"big":18446744073709551615,"mid":9223372036854775808})"},
                      RoundTrip{"real", R"({"a":1.5,"b":-0.001,"c":1e+300,"d":3.0})"},
                      RoundTrip{"unicode", "{\"name\":\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"}"},
                      RoundTrip{"invalidUtf8", "{\"raw\":\"a\xFF\xC3(b\x80\"}"},
                      RoundTrip{"escapes", R"({"e":"quote\" back\\ nl\n tab\t ctl\u0001"})"},
                      RoundTrip{"nested", R"({"a":[1,{"b":null,"c":[true,false]}],"z":{}})"},
                      RoundTrip{"keysInOrder", R"({"A":1,"a":2,"b":3})"},
                      // Reals whose nearest double a correctly rounding reader must find.
                      RoundTrip{"realsReadExactly", R"({"a":2.0000000009e+107,"b":-2.0000000009e-107})"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// 3 and 3.0 are equal in value but keep different types, and a uint64 beyond int64 range refuses
// get_int64 with runtime_error.
TEST(Json, IntegersAndRealsKeepTheirKind) {
    wmObject obj;
    ASSERT_TRUE(TqJson::Unserialize(R"({"i":3,"r":3.0,"u":18446744073709551615})", obj));
    EXPECT_EQ(obj[L"i"].type(), json_spirit::int_type);
    EXPECT_EQ(obj[L"r"].type(), json_spirit::real_type);
    EXPECT_TRUE(obj[L"u"].is_uint64());
    EXPECT_EQ(obj[L"u"].get_uint64(), std::numeric_limits<uint64_t>::max());
    EXPECT_THROW(obj[L"u"].get_int64(), std::runtime_error);
}

// The later "b" replaces the earlier one, and output follows key order whatever the input order.
TEST(Json, MembersAreOrderedAndTheLastDuplicateWins) {
    wmObject obj;
    ASSERT_TRUE(TqJson::Unserialize(R"({"b":1,"a":2,"b":3})", obj));
    EXPECT_EQ(TqJson::Serialize(obj), R"({"a":2,"b":3})");
}

TEST(Json, EscapedUnicodeBecomesUtf8) {
    wmObject obj;
    ASSERT_TRUE(TqJson::Unserialize(R"({"s":"\u00e9\ud83d\ude00"})", obj));
    EXPECT_EQ(TqJson::GetStringValue(obj, "s"), "\xC3\xA9\xF0\x9F\x98\x80");
}

// from_chars gives the correctly rounded double to compare against. The texts include values at
// both ends of the double range and an integer part too long for int64.
TEST(Json, RealsAreTheNearestDouble) {
    for (const char* text :
         {"2.0000000009e+107", "0.1", "1.7976931348623157e308", "4.9e-324", "123456789012345678901.5"}) {
        wmValue v;
        ASSERT_TRUE(json_spirit::read(std::string(text), v)) << text;
        double expected = 0;
        std::from_chars(text, text + std::strlen(text), expected);
        EXPECT_EQ(v.get_real(), expected) << text;
    }
}

// The parser hands a long string over in pieces of about 4 KB (when it has to
// unescape it); a character cut between two pieces must still come out whole.
TEST(Json, CharactersCutBetweenPiecesOfALongStringStayWhole) {
    // Leads from 4086 to 4098 slide the first of four repeated characters across the positions
    // around 4096, so every split inside a character of up to four bytes is hit at some lead.
    for (const std::string character : {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}) {
        for (std::size_t lead = 4086; lead <= 4098; ++lead) {
            // The escape makes the parser copy the string through its buffer.
            std::string escaped = "\\t" + std::string(lead, 'a');
            std::string expected = "\t" + std::string(lead, 'a');
            for (int i = 0; i < 4; ++i) {
                escaped += character;
                expected += character;
            }
            wmObject obj;
            // The same text is used as both key and value, so both parsing paths are checked.
            ASSERT_TRUE(TqJson::Unserialize("{\"" + escaped + "\":\"" + escaped + "\"}", obj));
            const std::wstring wide = FXString::ToWstring(expected);
            ASSERT_EQ(obj.size(), 1u);
            EXPECT_TRUE(obj.begin()->first == wide) << "key, lead " << lead;
            EXPECT_TRUE(obj.begin()->second.get_str() == wide) << "value, lead " << lead;
        }
    }
}

TEST(Json, BadTextLeavesTheOutputUntouched) {
    // The texts include empty input, whitespace only, trailing data, a cut-off null, single
    // quotes, and an array read into an object; each must fail without touching the member already
    // there.
    const char* bad[] = {"", "   ", "{", "{\"a\":}", "[1,2", "{\"a\":1} trailing", "nul", "{'a':1}", "[1]"};
    for (const char* text : bad) {
        wmObject obj;
        obj[L"keep"] = wmValue(1);
        EXPECT_FALSE(TqJson::Unserialize(text, obj)) << text;
        EXPECT_EQ(obj.size(), 1u) << text;
    }
    // Reading an object into a wmArray fails in the same way and keeps its one element.
    wmArray arr{wmValue(7)};
    EXPECT_FALSE(TqJson::Unserialize("{\"not\":\"an array\"}", arr));
    EXPECT_EQ(arr.size(), 1u);
}

TEST(Json, ReaderLeavesTheValueNullOnBadInput) {
    wmValue v(5);
    // Unlike Unserialize, read resets its output to null on failure instead of keeping 5.
    EXPECT_FALSE(json_spirit::read(std::string("{\"a\":"), v));
    EXPECT_TRUE(v.is_null());
    // Wide text is accepted as well.
    EXPECT_TRUE(json_spirit::read(std::wstring(L"[1,\"x\"]"), v));
    EXPECT_EQ(v.get_array().size(), 2u);
}

TEST(Json, NestingIsBounded) {
    // 64 levels parse and 65 fail, so the limit counts opening brackets; 100000 levels must be
    // rejected the same way.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    wmArray arr;
    EXPECT_TRUE(TqJson::Unserialize(nested(64), arr));
    EXPECT_FALSE(TqJson::Unserialize(nested(65), arr));
    EXPECT_FALSE(TqJson::Unserialize(nested(100000), arr));  // no stack exhaustion
}

// A wrong type throws runtime_error, and so does a value out of range: 1 << 40 does not fit
// get_int and -1 does not fit get_uint64. An int still widens to a real.
TEST(Json, AccessorsThrowRuntimeErrorOnAWrongType) {
    wmValue s(std::wstring(L"text"));
    EXPECT_THROW(s.get_int(), std::runtime_error);
    EXPECT_THROW(s.get_obj(), std::runtime_error);
    EXPECT_THROW(s.get_array(), std::runtime_error);
    EXPECT_THROW(s.get_bool(), std::runtime_error);
    EXPECT_THROW(wmValue().get_str(), std::runtime_error);
    EXPECT_THROW(wmValue(-1).get_uint64(), std::runtime_error);
    EXPECT_THROW(wmValue(static_cast<long long>(1) << 40).get_int(), std::runtime_error);
    EXPECT_DOUBLE_EQ(wmValue(2).get_real(), 2.0);
}

// Copying the value copies the nested object, so changing b's member leaves a's at 1 and the two
// then compare unequal.
TEST(Json, ValuesCopyDeeply) {
    wmObject inner;
    inner[L"x"] = wmValue(1);
    wmValue a(inner);
    wmValue b = a;
    b.get_obj()[L"x"] = wmValue(2);
    EXPECT_EQ(a.get_obj().at(L"x").get_int(), 1);
    EXPECT_NE(a, b);
}

// A parsed tree (its parts in one arena) and a tree built in code must behave
// alike under every change; each edit runs on both and the texts must agree.
TEST(Json, ParsedTreesChangeLikeBuiltOnes) {
    const std::string text =
        R"({"server":{"id":"a","metadata":{"k":"v","z":[1,2]},"addresses":{"net":[{"addr":"10.0.0.1"}]}},"n":1})";
    // A plain function pointer, since none of the lambdas captures anything.
    struct Edit {
        const char* name;
        void (*apply)(wmObject& root);
    };
    const Edit edits[] = {
        {"assign a string", [](wmObject& r) { r[L"server"].get_obj()[L"id"] = wmValue(std::wstring(L"b")); }},
        {"insert members",
         [](wmObject& r) {
             wmObject& s = r[L"server"].get_obj();
             for (int i = 0; i < 20; ++i) s[L"m" + std::to_wstring(i)] = wmValue(i);
         }},
        {"erase members",
         [](wmObject& r) {
             r[L"server"].get_obj()[L"metadata"].get_obj().erase(L"k");
             r.erase(L"n");
         }},
        {"replace a nested object",
         [](wmObject& r) {
             wmObject fresh;
             fresh[L"x"] = wmValue(std::wstring(L"y"));
             r[L"server"].get_obj()[L"metadata"] = wmValue(fresh);
         }},
        {"assign a nested object in place",
         [](wmObject& r) {
             wmObject fresh;
             fresh[L"q"] = wmValue(true);
             r[L"server"].get_obj()[L"metadata"].get_obj() = fresh;
         }},
        {"change what was copied into the tree",
         [](wmObject& r) {
             wmObject fresh;
             fresh[L"q"] = wmValue(true);
             wmObject& metadata = r[L"server"].get_obj()[L"metadata"].get_obj();
             metadata = fresh;
             metadata[L"q"] = wmValue(std::wstring(L"now a text"));
             wmArray& net = r[L"server"].get_obj()[L"addresses"].get_obj()[L"net"].get_array();
             net.push_back(wmValue(fresh));
             net.back().get_obj()[L"q"] = wmValue(wmArray{wmValue(1)});
         }},
        {"grow an array",
         [](wmObject& r) {
             wmArray& a = r[L"server"].get_obj()[L"metadata"].get_obj()[L"z"].get_array();
             for (int i = 0; i < 10; ++i) a.push_back(wmValue(std::wstring(L"e") + std::to_wstring(i)));
             a.erase(a.begin());
         }},
        {"move a member out and back",
         [](wmObject& r) {
             // Whatever the moved-from "addresses" member then holds must serialize the same way
             // in both trees.
             wmValue out = std::move(r[L"server"].get_obj()[L"addresses"]);
             r[L"moved"] = std::move(out);
         }},
        {"assign a member from its own child", [](wmObject& r) { r[L"server"] = r[L"server"].get_obj()[L"metadata"]; }},
        {"take the inner object as a whole",
         [](wmObject& r) {
             // The root is replaced by a copy of one of its own children.
             wmObject inner = r[L"server"].get_obj();
             r = inner;
         }},
    };
    // Each edit starts from a fresh parse, so edits never add up.
    for (const Edit& e : edits) {
        wmObject parsed;
        ASSERT_TRUE(TqJson::Unserialize(text, parsed));
        wmObject built = wmValue(parsed).get_obj();  // a copy owns its parts on the heap
        e.apply(parsed);
        e.apply(built);
        EXPECT_EQ(TqJson::Serialize(parsed), TqJson::Serialize(built)) << e.name;
        // Both the written text and operator== must agree.
        EXPECT_TRUE(parsed == built) << e.name;
        wmObject copy = parsed;  // outlives the parsed tree
        // Resetting parsed releases its tree, yet copy must still write the same text as built.
        parsed = wmObject();
        EXPECT_EQ(TqJson::Serialize(copy), TqJson::Serialize(built)) << e.name;
    }
}

// A part copied or moved out of a parsed tree, each way on its own member,
// owns what it holds: it writes the same once the tree is gone and another
// parse has taken the tree's memory.
TEST(Json, PartsTakenOutOfAParsedTreeOutliveIt) {
    const std::string part = R"({"k":"v\u00e9","z":[1,"two",{"x":null}]})";
    std::string text = "{";
    // Ten members, a through j, each hold the same part; the first member gets no leading comma.
    for (char m = 'a'; m <= 'j'; ++m) text += std::string(m == 'a' ? "\"" : ",\"") + m + "\":" + part;
    text += "}";

    // Declared outside the block so they live on after the tree is destroyed.
    std::unique_ptr<wmValue> copied, moved;
    std::unique_ptr<wmObject> movedObject;
    std::unique_ptr<wmArray> movedArray;
    wmObject built, found;
    wmValue swapped(1);
    wmArray range, pushed;
    {
        wmObject tree;
        ASSERT_TRUE(TqJson::Unserialize(text, tree));
        copied = std::make_unique<wmValue>(tree[L"a"]);
        moved = std::make_unique<wmValue>(std::move(tree[L"b"]));
        movedObject = std::make_unique<wmObject>(std::move(tree[L"c"].get_obj()));
        movedArray = std::make_unique<wmArray>(std::move(tree[L"d"].get_obj()[L"z"].get_array()));
        built[L"copy"] = tree[L"e"];
        built[L"move"] = std::move(tree[L"f"]);
        ASSERT_TRUE(TqJson::FindObjectValue(tree, "g", found));
        // std::swap puts the parsed member into swapped and 1 into the tree.
        std::swap(swapped, tree[L"h"]);
        const wmArray& z = tree[L"i"].get_obj()[L"z"].get_array();
        range.assign(z.begin(), z.end());
        // Only the third element, the {"x":null} object, is moved out.
        pushed.push_back(std::move(tree[L"j"].get_obj()[L"z"].get_array()[2]));
    }
    std::string other = text;
    // The second text has 'w' for 'v' and '0' for 'o', so a part still pointing into freed tree
    // memory would show the changed letters.
    std::replace(other.begin(), other.end(), 'v', 'w');
    std::replace(other.begin(), other.end(), 'o', '0');
    wmObject reuse;
    ASSERT_TRUE(TqJson::Unserialize(other, reuse));

    // The expected texts give the escaped character as raw UTF-8, as Serialize writes it.
    const std::string object = "{\"k\":\"v\xC3\xA9\",\"z\":[1,\"two\",{\"x\":null}]}";
    const std::string array = R"([1,"two",{"x":null}])";
    EXPECT_EQ(TqJson::Serialize(*copied), object);
    EXPECT_EQ(TqJson::Serialize(*moved), object);
    EXPECT_EQ(TqJson::Serialize(*movedObject), object);
    EXPECT_EQ(TqJson::Serialize(*movedArray), array);
    EXPECT_EQ(TqJson::Serialize(built), "{\"copy\":" + object + ",\"move\":" + object + "}");
    EXPECT_EQ(TqJson::Serialize(found), object);
    EXPECT_EQ(TqJson::Serialize(swapped), object);
    EXPECT_EQ(TqJson::Serialize(range), array);
    EXPECT_EQ(TqJson::Serialize(pushed), R"([{"x":null}])");
}

// A text read straight into a member of a parsed tree is the tree's to free
// with it (the sanitizer run of the tests reports what is left behind).
TEST(Json, ATextReadIntoAParsedTreeGoesWithIt) {
    // The three texts are an object, an array and a bare string, so read must place any kind of
    // value into a tree member.
    for (const std::string text : {R"({"x":"a text long enough to need bytes of its own"})", R"(["a", {"b": []}])",
                                   R"("a lone string long enough to need bytes of its own")"}) {
        wmObject tree;
        ASSERT_TRUE(TqJson::Unserialize(R"({"a":1,"b":{"c":2}})", tree));
        ASSERT_TRUE(json_spirit::read(text, tree[L"a"])) << text;
        ASSERT_TRUE(json_spirit::read(text, tree[L"b"].get_obj()[L"c"])) << text;
        wmValue expected;
        ASSERT_TRUE(json_spirit::read(text, expected));
        const std::string written = TqJson::Serialize(expected);
        // Both replaced members must write like the same text read into a standalone value.
        EXPECT_EQ(TqJson::Serialize(tree), "{\"a\":" + written + ",\"b\":{\"c\":" + written + "}}");
    }
}

// Keys sort as their wide text does, bytes that are not UTF-8 included
// (they read as U+DC80..U+DCFF, after every valid character below U+E000).
TEST(Json, KeysSortAsWideText) {
    wmObject obj;
    // The lone 0xFF byte reads as 0xDC80 + 0x7F = 0xDCFF and sorts after U+D7FF and before U+E000,
    // and the same byte key still finds its member.
    ASSERT_TRUE(TqJson::Unserialize("{\"\xEE\x80\x80\":1,\"\xFF\":2,\"\xED\x9F\xBF\":3,\"a\":4,\"\xC3\xA9\":5}", obj));
    std::vector<std::wstring> keys;
    for (const auto& m : obj) keys.push_back(m.first);
    EXPECT_EQ(keys,
              (std::vector<std::wstring>{L"a", L"\u00e9", L"\ud7ff", std::wstring(1, wchar_t(0xDCFF)), L"\ue000"}));
    EXPECT_EQ(TqJson::GetIntValue(obj, "\xFF"), 2);
}

// The getters never throw: missing, null or mistyped members give the
// neutral value or the default.
TEST(TqJsonGetters, NeutralValuesAndDefaults) {
    wmObject o;
    ASSERT_TRUE(TqJson::Unserialize(
        R"({"s":"text","n":null,"i":42,"neg":-7,"digits":"123","sdigits":"-12","mixed":"400 Bad Request",
            "plus":"+7","signs":"+-5","b":true,"bs":"true","r":2.5,"big":18446744073709551615,"arr":[1],"obj":{"k":1}})",
        o));
    EXPECT_EQ(TqJson::GetStringValue(o, "s"), "text");
    EXPECT_EQ(TqJson::GetStringValue(o, "n"), "");
    EXPECT_EQ(TqJson::GetStringValue(o, "missing"), "");
    // A number or object is not a string, so the result is "" as for null or a missing member.
    EXPECT_EQ(TqJson::GetStringValue(o, "i"), "");
    EXPECT_EQ(TqJson::GetStringValue(o, "obj"), "");

    EXPECT_EQ(TqJson::GetIntValue(o, "i"), 42);
    EXPECT_EQ(TqJson::GetIntValue(o, "neg"), -7);
    // A string of digits converts, with one optional sign. Any other character, as in "400 Bad
    // Request", gives the default, 0 unless one is passed, rather than the leading number.
    EXPECT_EQ(TqJson::GetIntValue(o, "digits"), 123);
    EXPECT_EQ(TqJson::GetIntValue(o, "sdigits"), -12);
    EXPECT_EQ(TqJson::GetIntValue(o, "mixed"), 0);
    EXPECT_EQ(TqJson::GetIntValue(o, "plus"), 7);
    EXPECT_EQ(TqJson::GetIntValue(o, "signs", -1), -1);  // one sign at most
    EXPECT_EQ(TqJson::GetIntValue(o, "s"), 0);
    // Reals, and integers beyond int range, give the default instead of a truncated value.
    EXPECT_EQ(TqJson::GetIntValue(o, "r"), 0);
    EXPECT_EQ(TqJson::GetIntValue(o, "big"), 0);
    EXPECT_EQ(TqJson::GetIntValue(o, "n", -1), -1);  // a null boot_index keeps its default
    EXPECT_EQ(TqJson::GetIntValue(o, "missing", -1), -1);
    EXPECT_EQ(TqJson::GetIntValue(o, "arr", -1), -1);

    EXPECT_EQ(TqJson::GetUInt64Value(o, "big"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(TqJson::GetUInt64Value(o, "digits"), 123u);
    // Negative values, numeric or text, give the default, which is 0 unless one is passed.
    EXPECT_EQ(TqJson::GetUInt64Value(o, "neg"), 0u);
    EXPECT_EQ(TqJson::GetUInt64Value(o, "sdigits"), 0u);
    EXPECT_EQ(TqJson::GetUInt64Value(o, "plus"), 7u);
    EXPECT_EQ(TqJson::GetUInt64Value(o, "signs", 9), 9u);
    EXPECT_EQ(TqJson::GetUInt64Value(o, "n"), 0u);

    EXPECT_TRUE(TqJson::GetBoolValue(o, "b"));
    // Only a JSON true counts; the string "true" gives false.
    EXPECT_FALSE(TqJson::GetBoolValue(o, "bs"));
    EXPECT_FALSE(TqJson::GetBoolValue(o, "missing"));
    EXPECT_FALSE(TqJson::GetBoolValue(o, "n"));
}

// Each Find succeeds only when the member has the asked kind, and FindValue treats a null member
// as found.
TEST(TqJsonGetters, FindOnlyMatchesTheAskedKind) {
    wmObject o;
    ASSERT_TRUE(TqJson::Unserialize(R"({"arr":[1],"obj":{"k":1},"n":null})", o));
    wmObject sub;
    wmArray arr;
    wmValue any;
    EXPECT_TRUE(TqJson::FindObjectValue(o, "obj", sub));
    EXPECT_EQ(sub.size(), 1u);
    EXPECT_FALSE(TqJson::FindObjectValue(o, "arr", sub));
    EXPECT_TRUE(TqJson::FindArrayValue(o, "arr", arr));
    EXPECT_FALSE(TqJson::FindArrayValue(o, "obj", arr));
    EXPECT_FALSE(TqJson::FindArrayValue(o, "missing", arr));
    EXPECT_TRUE(TqJson::FindValue(o, "n", any));
    EXPECT_TRUE(any.is_null());
}

TEST(FXStringTest, WideConversionLosesNoByte) {
    std::string all;
    // Every byte from 1 to 255 goes in, so any byte that is not valid UTF-8 must map to a wide
    // character and back without loss.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    all += "\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80";  // valid, valid, an encoded surrogate
    EXPECT_EQ(FXString::ToString(FXString::ToWstring(all)), all);
    EXPECT_EQ(FXString::ToWstring("\xC3\xA9"), std::wstring(1, L'\u00e9'));
}

TEST(FXStringTest, FormatIsNeverCut) {
    std::string big(5000, 'x');
    // 5000 bytes plus the two brackets gives 5002, so the output is never cut at a fixed buffer
    // size.
    EXPECT_EQ(FXString::Format("[%s]", big.c_str()).size(), 5002u);
    EXPECT_EQ(FXString::Format("%d-%s", 7, "a"), "7-a");
}

TEST(FXStringTest, TrimAndCompareLeft) {
    std::string s = "\r\n X-Subject-Token: abc\r\n";
    // Only the listed characters are trimmed from each end, so the leading space stays.
    FXString::Trim(s, "\r\n");
    EXPECT_EQ(s, " X-Subject-Token: abc");
    std::string only = "\r\n";
    FXString::Trim(only, "\r\n");
    // A string made only of trimmed characters becomes empty.
    EXPECT_EQ(only, "");
    // The comparison of the first n characters ignores case, and a string shorter than n never
    // matches.
    EXPECT_TRUE(FXString::CompareLeft("HTTPS://h", "https://", 8));
    EXPECT_FALSE(FXString::CompareLeft("http:/", "http://", 7));
}

}  // namespace
