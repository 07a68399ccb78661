#include "platform/redact.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace tq::redact {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SecretName(const std::string& lowered) {
    static const char* const kContains[] = {"password", "secret", "adminpass", "auth_key", "private_key"};
    for (const char* word : kContains)
        if (lowered.find(word) != std::string::npos) return true;
    return lowered.size() >= 5 && lowered.compare(lowered.size() - 5, 5, "token") == 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

std::size_t BackslashesBefore(const std::string& s, std::size_t pos) {
    std::size_t k = 0;
    while (pos > k && s[pos - k - 1] == '\\') ++k;
    return k;
}

// True when s holds k backslashes and a quote at pos.
bool QuoteAt(const std::string& s, std::size_t pos, std::size_t k) {
    if (pos + k >= s.size()) return false;
    for (std::size_t i = 0; i < k; ++i)
        if (s[pos + i] != '\\') return false;
    return s[pos + k] == '"';
}

std::size_t SkipSpaces(const std::string& s, std::size_t pos) {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
    return pos;
}

// Where the closing quote (with its k backslashes) of a string of escape
// level k begins; `start` is just after the opening quote. A quote closes
// the string when the backslashes before it are k more than an even number
// of escaped backslashes of this level.
std::size_t StringEnd(const std::string& in, std::size_t start, std::size_t k) {
    std::size_t end = start;
    while (end < in.size() && !(in[end] == '"' && end - k >= start && BackslashesBefore(in, end) % (2 * (k + 1)) == k))
        ++end;
    return end - std::min(end - start, k);
}

// Where a number, literal or other bare value that starts at pos ends.
std::size_t ScalarEnd(const std::string& in, std::size_t pos) {
    while (pos < in.size() && in[pos] != ',' && in[pos] != '}' && in[pos] != ']' && !IsSpace(in[pos]) &&
           in[pos] != '\\')
        ++pos;
    return pos;
}

struct Span {
    std::size_t start, end;
};

// The span of a scalar value at pos (strings without their quotes); false
// for an object, an array or nothing.
bool ScalarValue(const std::string& in, std::size_t pos, std::size_t k, Span& value) {
    if (QuoteAt(in, pos, k)) {
        value.start = pos + k + 1;
        value.end = StringEnd(in, value.start, k);
    } else if (pos < in.size() && in[pos] != '{' && in[pos] != '[') {
        value.start = pos;
        value.end = ScalarEnd(in, pos);
    } else {
        return false;
    }
    return value.end > value.start;
}

// The value of the "id" member of the object that opens at `brace` itself,
// not of the objects nested in it (a token's user and project keep theirs).
bool DirectIdValue(const std::string& in, std::size_t brace, std::size_t k, Span& value) {
    int depth = 0;
    for (std::size_t pos = brace; pos < in.size();) {
        const char c = in[pos];
        if (c == '{' || c == '[') {
            ++depth;
            ++pos;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return false;
            ++pos;
        } else if (QuoteAt(in, pos, k)) {
            const std::size_t start = pos + k + 1, end = StringEnd(in, start, k);
            pos = end + k + 1;
            const std::size_t colon = SkipSpaces(in, pos);
            if (depth == 1 && colon < in.size() && in[colon] == ':' && in.compare(start, end - start, "id") == 0)
                return ScalarValue(in, SkipSpaces(in, colon + 1), k, value);
        } else {
            ++pos;
        }
    }
    return false;
}

// Masks scalar values of secret JSON members, and the id of a "token"
// object. The text may be JSON, or JSON held as a string inside other
// JSON, where every quote of the inner text is preceded by k backslashes;
// the member's own quote tells k, and its string value ends at the first
// unescaped quote of that level.
std::string MaskJsonMembers(const std::string& in) {
    static const char* const kWords[] = {"password", "secret", "adminpass", "auth_key", "private_key", "token"};
    std::string lowered(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i) lowered[i] = Lower(in[i]);
    std::vector<Span> masked;
    std::size_t from = 0;
    const std::size_t n = in.size();
    while (from < n) {
        std::size_t hit = std::string::npos;
        for (const char* w : kWords) hit = std::min(hit, lowered.find(w, from));
        if (hit == std::string::npos) break;
        std::size_t nameStart = hit, nameEnd = hit;
        while (nameStart > 0 && NameChar(in[nameStart - 1])) --nameStart;
        while (nameEnd < n && NameChar(in[nameEnd])) ++nameEnd;
        from = nameEnd;
        const std::string name = lowered.substr(nameStart, nameEnd - nameStart);
        if (nameStart == 0 || in[nameStart - 1] != '"' || !SecretName(name)) continue;
        std::size_t k = BackslashesBefore(in, nameStart - 1);
        if (!QuoteAt(in, nameEnd, k)) continue;
        std::size_t pos = SkipSpaces(in, nameEnd + k + 1);
        if (pos >= n || in[pos] != ':') continue;
        pos = SkipSpaces(in, pos + 1);
        Span value{};
        if (ScalarValue(in, pos, k, value)) {
            masked.push_back(value);
            from = value.end;
        } else if (name == "token" && pos < n && in[pos] == '{' && DirectIdValue(in, pos, k, value)) {
            // Identity version 2.0 answers carry the token id inside the
            // token object; other members inside are judged by their names.
            masked.push_back(value);
        }
    }
    std::sort(masked.begin(), masked.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::string out;
    out.reserve(in.size());
    std::size_t copied = 0;
    for (const Span& span : masked) {
        if (span.start < copied) continue;
        out.append(in, copied, span.start - copied);
        out.append(kMask);
        copied = span.end;
    }
    out.append(in, copied, std::string::npos);
    return out;
}

std::string MaskHeaders(const std::string& in) {
    static const char* const kHeaders[] = {"x-auth-token:", "x-subject-token:", "authorization:"};
    std::string lowered(in.size(), '\0');
    for (std::size_t k = 0; k < in.size(); ++k) lowered[k] = Lower(in[k]);
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t best = std::string::npos, bestLen = 0;
        for (const char* h : kHeaders) {
            std::size_t p = lowered.find(h, i);
            if (p < best) {
                best = p;
                bestLen = std::strlen(h);
            }
        }
        if (best == std::string::npos) {
            out.append(in, i, std::string::npos);
            break;
        }
        std::size_t valueStart = best + bestLen;
        out.append(in, i, valueStart - i);
        std::size_t k = valueStart;
        while (k < in.size() && (in[k] == ' ' || in[k] == '\t')) out.push_back(in[k++]);
        std::size_t end = k;
        while (end < in.size() && in[end] != '\r' && in[end] != '\n' && in[end] != '"' && in[end] != ']') ++end;
        if (end > k) out.append(kMask);
        i = end;
    }
    return out;
}

// The '@' that ends the user information of an authority starting at
// `start` and ending before the first of `stops`; npos when it has none.
// The last one: a password typed unescaped ("p@ss") holds others.
std::size_t UserInfoEnd(const std::string& in, std::size_t start, const char* stops) {
    const std::size_t end = std::min(in.find_first_of(stops, start), in.size());
    if (end == start) return std::string::npos;
    const std::size_t at = in.rfind('@', end - 1);
    return at != std::string::npos && at >= start ? at : std::string::npos;
}

// In free text an authority also ends at a blank or a quote.
constexpr const char* kTextAuthorityStops = "/?#\" \t\r\n";

std::string MaskUrlCredentials(const std::string& in) {
    std::string out;
    std::size_t i = 0;
    while (true) {
        std::size_t p = in.find("://", i);
        if (p == std::string::npos) {
            out.append(in, i, std::string::npos);
            return out;
        }
        std::size_t hostStart = p + 3;
        out.append(in, i, hostStart - i);
        const std::size_t at = UserInfoEnd(in, hostStart, kTextAuthorityStops);
        if (at != std::string::npos) {
            out.append(kMask);
            i = at;  // keeps the '@'
        } else {
            i = hostStart;
        }
    }
}

}  // namespace

std::string Secrets(const std::string& text) { return MaskUrlCredentials(MaskHeaders(MaskJsonMembers(text))); }

std::string TokenPreview(const std::string& token) {
    std::size_t start = 0;
    while (start < token.size() && token[start] == ' ') ++start;
    std::string head = token.substr(start, 8);
    return token.size() - start > 8 ? head + "..." : head;
}

std::string Cut(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    return text.substr(0, max) + "...[" + std::to_string(text.size() - max) + " more bytes]";
}

std::string ForLog(const std::string& text, std::size_t max) { return Cut(Secrets(text), max); }

std::string UrlWithoutCredentials(const std::string& url) {
    // An identity URL may be typed without a scheme ("user:pw@host:5000/v3");
    // its authority then starts the text, where the scan for "://" never looks.
    const std::size_t start = SkipSpaces(url, 0);
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme > url.find_first_of("/?#", start)) {
        const std::size_t at = UserInfoEnd(url, start, "/?#");
        if (at != std::string::npos) return MaskUrlCredentials(url.substr(0, start) + kMask + url.substr(at));
    }
    return MaskUrlCredentials(url);
}

}  // namespace tq::redact
