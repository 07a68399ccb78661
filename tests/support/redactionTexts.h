// Texts that once made the masking of secrets take time growing with the
// square of their size, a megabyte from seconds to minutes: a name, a
// header or a URL's '@' sought again to the end (or the start) of the text
// for each one found; a token object nested in an array or a tuple, or read
// otherwise by the walk of its token than by the name scan (a Python escape
// inside JSON), walked again to the end of the text for each one; token ids
// each quoted after backslashes of their own. Shared by the unit test that
// checks what is masked in them and the benchmark that times it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tqtest {

// Each text is about `size` bytes (the last, whose cost grew with the
// root of the size only, 8 times that), and ends with `tail`.
inline std::vector<std::string> AdversarialRedactionTexts(std::size_t size, const std::string& tail) {
    static const char* const kPieces[] = {
        "token ", R"({"token":)", "'password': '", R"("password": {)", "&quot;password&quot;: &#x27;",
        R"(\\\"password\\\": \\\")", R"({"token":{"id":"x","user":{"id":"u"}},"secret":[1,{"a":"b"}],)",
        R"("token": {[)", R"("token": {[\\''}])", R"('token': ({"token": {)",
        "&&&'x token:",  // a name widened to its quotes at every few characters
        // Quotes as numeric entities with long runs of leading zeros, each
        // read wherever a scan meets it.
        "&#0000000000000000000000034;passcode&#34;: &#x000000000000000000022;",
        "{&#x0000000000000000027;keyring&#39;: [&#00000000000000000000000", "x-auth-token: a\n", "http://a:b/c",
        "a:1://",  // a "://" that begins no URL, in what may be a password
    };
    std::vector<std::string> texts;
    for (const char* piece : kPieces) {
        texts.emplace_back();
        while (texts.back().size() < size) texts.back() += piece;
    }
    texts.emplace_back();
    for (std::size_t i = 1; texts.back().size() < 8 * size; ++i) {
        const std::size_t k = 3 * i + 1;
        texts.back() += R"("token":{"id":)" + std::string(k, '\\') + "\"x" + std::string(3 * k + 2, '\\') + "\",";
    }
    for (std::string& text : texts) text += tail;
    return texts;
}

}  // namespace tqtest
