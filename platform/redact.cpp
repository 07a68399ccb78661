#include "platform/redact.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tq::redact {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SecretName(const std::string& lowered) {
    static const char* const kContains[] = {"password", "secret", "adminpass", "auth_key"};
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

// Masks scalar values of secret JSON members. The text may be JSON, or JSON
// held as a string inside other JSON, where every quote of the inner text
// is preceded by k backslashes; the member's own quote tells k, and its
// string value ends at the first unescaped quote of that level.
std::string MaskJsonMembers(const std::string& in) {
    static const char* const kWords[] = {"password", "secret", "adminpass", "auth_key", "token"};
    std::string lowered(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i) lowered[i] = Lower(in[i]);
    std::string out;
    out.reserve(in.size());
    std::size_t copied = 0, from = 0;
    const std::size_t n = in.size();
    while (from < n) {
        std::size_t hit = std::string::npos;
        for (const char* w : kWords) hit = std::min(hit, lowered.find(w, from));
        if (hit == std::string::npos) break;
        std::size_t nameStart = hit, nameEnd = hit;
        while (nameStart > 0 && NameChar(in[nameStart - 1])) --nameStart;
        while (nameEnd < n && NameChar(in[nameEnd])) ++nameEnd;
        from = nameEnd;
        if (nameStart == 0 || in[nameStart - 1] != '"' || !SecretName(lowered.substr(nameStart, nameEnd - nameStart)))
            continue;
        std::size_t k = BackslashesBefore(in, nameStart - 1);
        if (!QuoteAt(in, nameEnd, k)) continue;
        std::size_t pos = nameEnd + k + 1;
        while (pos < n && IsSpace(in[pos])) ++pos;
        if (pos >= n || in[pos] != ':') continue;
        ++pos;
        while (pos < n && IsSpace(in[pos])) ++pos;
        std::size_t valueStart, valueEnd;
        if (QuoteAt(in, pos, k)) {
            valueStart = pos + k + 1;
            valueEnd = valueStart;
            // A quote closes the value when the backslashes before it are k
            // more than an even number of escaped backslashes of this level.
            while (valueEnd < n && !(in[valueEnd] == '"' && valueEnd - k >= valueStart &&
                                     BackslashesBefore(in, valueEnd) % (2 * (k + 1)) == k))
                ++valueEnd;
        } else if (pos < n && (in[pos] == '{' || in[pos] == '[')) {
            continue;  // members inside are judged by their own names
        } else {
            valueStart = pos;
            valueEnd = pos;
            while (valueEnd < n && in[valueEnd] != ',' && in[valueEnd] != '}' && in[valueEnd] != ']' &&
                   !IsSpace(in[valueEnd]) && in[valueEnd] != '\\')
                ++valueEnd;
        }
        if (valueEnd == valueStart) continue;
        if (QuoteAt(in, pos, k)) valueEnd -= std::min(valueEnd - valueStart, k);  // keep the closing backslashes
        out.append(in, copied, valueStart - copied);
        out.append(kMask);
        copied = valueEnd;
        from = valueEnd;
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
        std::size_t end = hostStart;
        while (end < in.size() && in[end] != '/' && in[end] != '@' && !IsSpace(in[end]) && in[end] != '"' &&
               in[end] != '?' && in[end] != '#')
            ++end;
        out.append(in, i, hostStart - i);
        if (end < in.size() && in[end] == '@') {
            out.append(kMask);
            i = end;  // keeps the '@'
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

std::string UrlWithoutCredentials(const std::string& url) { return MaskUrlCredentials(url); }

}  // namespace tq::redact
