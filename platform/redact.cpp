#include "platform/redact.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tq::redact {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Words that make a name secret wherever they stand in it; the name scan
// looks for these and for "token", "token_id" and "authorization", which
// do only at its end (a "token_type" or an "authorization_url" is none).
constexpr std::string_view kSecretWords[] = {"password", "secret",      "adminpass", "admin_pass",
                                             "auth_key", "private_key", "keyring",   "passcode"};
constexpr std::string_view kSecretEndings[] = {"token", "token_id", "authorization"};

bool SecretName(std::string_view lowered) {
    for (std::string_view word : kSecretWords)
        if (lowered.find(word) != std::string_view::npos) return true;
    for (std::string_view ending : kSecretEndings)
        if (lowered.size() >= ending.size() && lowered.substr(lowered.size() - ending.size()) == ending) return true;
    return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t SkipSpaces(const std::string& s, std::size_t pos) {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
    return pos;
}

struct Span {
    std::size_t start, end;
};

// A quote as it stands in text: the character itself, or an HTML entity
// for it where markup reaches a log line. The backslashes before it escape
// it for the levels of JSON or Python text that it is nested in.
struct Mark {
    char quote = 0;          // '"' or '\''
    bool entity = false;     // written as an entity
    std::size_t length = 0;  // of the character or entity, without the backslashes
    std::size_t backslashes = 0;
};

// The quote that an HTML entity at pos stands for, and the entity's length:
// &quot;, &apos; or a numeric one in any of its forms, decimal or hex, with
// any number of leading zeros (&#34;, &#0034;, &#x22;, &#X0027;). Markup
// writers differ, so no list of forms is complete. Only the digits of this
// one entity are read: a text is read once however many entities it holds.
bool QuoteEntityAt(const std::string& lowered, std::size_t pos, char& quote, std::size_t& length) {
    const std::size_t n = lowered.size();
    if (pos + 3 >= n || lowered[pos] != '&') return false;
    if (lowered.compare(pos, 6, "&quot;") == 0 || lowered.compare(pos, 6, "&apos;") == 0) {
        quote = lowered[pos + 1] == 'q' ? '"' : '\'';
        length = 6;
        return true;
    }
    if (lowered[pos + 1] != '#') return false;
    const bool hex = lowered[pos + 2] == 'x';
    const unsigned base = hex ? 16 : 10;
    std::size_t at = pos + (hex ? 3 : 2);
    const std::size_t digits = at;
    unsigned long value = 0;
    for (; at < n; ++at) {
        const char c = lowered[at];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        value = std::min(value * base + digit, 0x110000ul);  // past the last code point, stays there
    }
    if (at == digits || at >= n || lowered[at] != ';' || (value != '"' && value != '\'')) return false;
    quote = static_cast<char>(value);
    length = at + 1 - pos;
    return true;
}

// Masks the values of secret members, and the id of a "token" object, in
// JSON, in Python's repr of the same data (as the compute service quotes a
// body its schema refused), and in either of them held as a string inside
// the other or in markup. One pass over the text, whatever its size.
class MemberMasker {
public:
    explicit MemberMasker(const std::string& text) : in(text), n(text.size()), lowered(text.size(), '\0') {
        for (std::size_t i = 0; i < n; ++i) lowered[i] = Lower(in[i]);
    }

    std::string Masked() {
        // "token" is found inside "token_id" too.
        constexpr std::size_t kWordCount = std::size(kSecretWords) + 2;
        static const std::array<std::string_view, kWordCount> kWords = [] {
            std::array<std::string_view, kWordCount> words{};
            std::copy(std::begin(kSecretWords), std::end(kSecretWords), words.begin());
            words[kWordCount - 2] = "token";
            words[kWordCount - 1] = "authorization";
            return words;
        }();
        // Where each word is next found: each is searched for again only
        // once the scan has passed it, so no search covers the text twice.
        std::size_t next[kWordCount];
        for (std::size_t w = 0; w < kWordCount; ++w) next[w] = lowered.find(kWords[w]);
        std::size_t from = 0;
        while (true) {
            std::size_t hit = std::string::npos;
            for (std::size_t w = 0; w < kWordCount; ++w) {
                if (next[w] < from) next[w] = lowered.find(kWords[w], from);
                hit = std::min(hit, next[w]);
            }
            if (hit == std::string::npos) break;
            std::size_t nameStart = hit, nameEnd = hit;
            while (nameStart > 0 && NameChar(in[nameStart - 1])) --nameStart;
            while (nameEnd < n && NameChar(in[nameEnd])) ++nameEnd;
            from = nameEnd;
            const std::string_view name = std::string_view(lowered).substr(nameStart, nameEnd - nameStart);
            std::size_t pos = SecretName(name) ? AfterQuotedName(nameStart, nameEnd) : std::string::npos;
            const bool token = pos != std::string::npos && name == "token";
            if (pos == std::string::npos) pos = AfterWidenedName(nameStart, nameEnd);
            if (pos == std::string::npos) continue;
            if (token && pos < n && in[pos] == '{' && TokenWalked(pos)) {
                // The token object's own id; the members inside it are
                // judged by their own names as the scan goes on.
                const Span& id = tokenIds[pos];
                if (id.end > id.start) masked.push_back(id);
                continue;
            }
            Span value{};
            const std::size_t after = Value(pos, value);
            if (value.end > value.start) masked.push_back(value);
            from = std::max(from, after);
        }
        return Apply();
    }

private:
    static bool NameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    }
    static bool Opens(char c) { return c == '{' || c == '[' || c == '('; }
    static bool Closes(char c) { return c == '}' || c == ']' || c == ')'; }

    std::size_t BackslashesBefore(std::size_t pos) const {
        std::size_t k = 0;
        while (pos > k && in[pos - k - 1] == '\\') ++k;
        return k;
    }

    // The quote or quote entity that starts at pos.
    bool MarkAt(std::size_t pos, Mark& mark) const {
        if (pos >= n) return false;
        if (in[pos] == '"' || in[pos] == '\'') {
            mark.quote = in[pos];
            mark.entity = false;
            mark.length = 1;
        } else if (in[pos] != '&' || !EntityAt(pos, mark)) {
            return false;
        }
        mark.backslashes = BackslashesBefore(pos);
        return true;
    }

    bool EntityAt(std::size_t pos, Mark& mark) const {
        if (!QuoteEntityAt(lowered, pos, mark.quote, mark.length)) return false;
        mark.entity = true;
        return true;
    }

    // A mark written as `like` is at pos: the character itself, or an
    // entity for the same quote (however it is spelt: it is markup's
    // writing of one character).
    bool SameMarkAt(const Mark& like, std::size_t pos) const {
        if (!like.entity) return pos < n && in[pos] == like.quote;
        Mark mark;
        return pos < n && in[pos] == '&' && EntityAt(pos, mark) && mark.quote == like.quote;
    }

    // The mark that ends just before `end`: a quote, or an entity for one.
    // Only the run of characters an entity can hold that ends there is read
    // back, a run that no other name reads, so that reading back costs a
    // pass in all.
    bool MarkBeforeName(std::size_t end, Mark& mark) const {
        if (end == 0) return false;
        if (in[end - 1] != ';') return MarkAt(end - 1, mark);
        std::size_t at = end - 1;
        while (at > 0 && (std::isalnum(static_cast<unsigned char>(in[at - 1])) || in[at - 1] == '#')) --at;
        return at > 0 && MarkAt(at - 1, mark) && mark.entity && at - 1 + mark.length == end;
    }

    // Where the value of a member whose name spans [start, end) begins: the
    // name is quoted on both sides alike and followed by a colon. npos when
    // it is no member name.
    std::size_t AfterQuotedName(std::size_t start, std::size_t end) const {
        Mark open;
        if (!MarkBeforeName(start, open)) return std::string::npos;
        const std::size_t k = open.backslashes;
        for (std::size_t i = 0; i < k; ++i)
            if (end + i >= n || in[end + i] != '\\') return std::string::npos;
        if (!SameMarkAt(open, end + k)) return std::string::npos;
        std::size_t pos = SkipSpaces(in, end + k + open.length);
        if (pos >= n || in[pos] != ':') return std::string::npos;
        return SkipSpaces(in, pos + 1);
    }

    // A name may hold characters that end a name run ("db:password",
    // "app password", "vault/secret"): the run is widened back to the
    // nearest quote mark before it and on to the next mark of that quote
    // after it, and the whole quoted name is judged. The nearest mark of
    // each quote is tried, as a name may hold the other ("it's password").
    // Names are short: a mark further than kMaxName characters is none.
    static constexpr std::size_t kMaxName = 255;

    std::size_t AfterWidenedName(std::size_t start, std::size_t end) {
        const std::size_t low = start > kMaxName ? start - kMaxName : 0;
        std::size_t opens[2];
        for (std::size_t q = 0; q < 2; ++q) opens[q] = MarkBefore(q, start, low);
        if (opens[1] != std::string::npos && (opens[0] == std::string::npos || opens[1] > opens[0]))
            std::swap(opens[0], opens[1]);  // the nearest first
        for (std::size_t at : opens) {
            Mark open, close;
            if (at == std::string::npos || !MarkAt(at, open)) continue;
            const std::size_t nameStart = at + open.length;
            const std::size_t closing = MarkFrom(QuoteIndex(open.quote), end, std::min(n, nameStart + kMaxName));
            // Written otherwise, the next mark is no end of this name.
            if (closing == std::string::npos || !MarkAt(closing, close) || close.entity != open.entity ||
                close.backslashes != open.backslashes)
                continue;
            if (!SecretName(std::string_view(lowered).substr(nameStart, closing - close.backslashes - nameStart)))
                continue;
            const std::size_t colon = SkipSpaces(in, closing + close.length);
            if (colon < n && in[colon] == ':') return SkipSpaces(in, colon + 1);
        }
        return std::string::npos;
    }

    // The quote marks of the text, by quote, read once however many names
    // are widened, so that widening costs no more than a pass in all.
    static std::size_t QuoteIndex(char quote) { return quote == '"' ? 0 : 1; }

    void ReadMarksTo(std::size_t limit) {
        Mark mark;
        for (limit = std::min(limit, n); marksRead < limit; ++marksRead) {
            const char c = in[marksRead];
            if ((c == '"' || c == '\'' || c == '&') && MarkAt(marksRead, mark))
                marks[QuoteIndex(mark.quote)].push_back(marksRead);
        }
    }

    // The last mark of quote q that starts in [low, before); npos if none.
    std::size_t MarkBefore(std::size_t q, std::size_t before, std::size_t low) {
        ReadMarksTo(before);
        const auto it = std::lower_bound(marks[q].begin(), marks[q].end(), before);
        return it == marks[q].begin() || *(it - 1) < low ? std::string::npos : *(it - 1);
    }

    // The first mark of quote q that starts in [from, below); npos if none.
    std::size_t MarkFrom(std::size_t q, std::size_t from, std::size_t below) {
        ReadMarksTo(below);
        const auto it = std::lower_bound(marks[q].begin(), marks[q].end(), from);
        return it == marks[q].end() || *it >= below ? std::string::npos : *it;
    }

    // How a string's closing quote is told from a quote escaped inside it.
    // A quote nested in k levels of JSON or Python strings stands after k
    // backslashes; one escaped inside the string stands after more: those k
    // and an odd number of the string's own escape, which is `unit`
    // backslashes (2^d for JSON d levels deep, more where a Python string
    // lies between, whose backslashes double while its quotes stay as they
    // are). The closing quote follows an even number of them. The unit
    // cannot be told from the text: a string whose quote may stand after
    // escaped backslashes or be escaped itself (`"ends\\"` is either
    // `ends\` closed or `ends"` going on) is masked on to a quote that no
    // escape precedes, never cut short.
    static constexpr std::size_t kUnknownUnit = 0;
    static constexpr std::size_t kJsonUnit = static_cast<std::size_t>(-1);  // 2^d: JSON in JSON only

    static bool ClosesString(const Mark& open, std::size_t backslashes, std::size_t unit) {
        const std::size_t k = open.backslashes;
        if (backslashes < k) return false;
        if (unit == kUnknownUnit) return backslashes == k;
        if (unit == kJsonUnit) unit = k + 1;
        return (backslashes - k) % (2 * unit) == 0;
    }

    // The content of the string that `open` opens just before `start`:
    // [start, end), the closing mark running to `after`. An unclosed string
    // runs to the end of the text.
    struct Quoted {
        std::size_t end, after;
    };
    Quoted StringFrom(const Mark& open, std::size_t start, std::size_t unit = kUnknownUnit) const {
        const char first = open.entity ? '&' : open.quote;
        for (std::size_t pos = start; pos < n; ++pos) {
            if (in[pos] != first || !SameMarkAt(open, pos)) continue;
            if (ClosesString(open, BackslashesBefore(pos), unit)) return {pos - open.backslashes, pos + open.length};
        }
        return {n, n};
    }

    // A string value at pos: its backslashes, an optional Python prefix
    // (b'', u''), then its quote.
    bool StringAt(std::size_t pos, Mark& open, std::size_t& start) const {
        std::size_t quote = pos;
        while (quote < n && quote < pos + 2 && in[quote] != '\0' && std::strchr("bBuUrR", in[quote])) ++quote;
        for (std::size_t at : {pos, quote}) {
            std::size_t mark = at;
            while (mark < n && in[mark] == '\\') ++mark;
            if (MarkAt(mark, open) && open.backslashes == mark - at) {
                start = mark + open.length;
                return true;
            }
        }
        return false;
    }

    // Where the object, array or tuple that opens at pos ends (after its
    // closing bracket), the strings inside it skipped whole. Where a
    // string's end depends on the unknown escape unit, so does the end of
    // what holds it: the latest end that a unit gives is taken, so that a
    // misread string never lets a bracket inside it end the value early.
    std::size_t ContainerEnd(std::size_t pos) const {
        std::size_t end = ContainerEnd(pos, kUnknownUnit);
        for (std::size_t unit = 1; unit <= 64 && end < n; unit *= 2) end = std::max(end, ContainerEnd(pos, unit));
        return end;
    }

    std::size_t ContainerEnd(std::size_t pos, std::size_t unit) const {
        std::size_t depth = 0;
        Mark mark;
        while (pos < n) {
            const char c = in[pos];
            if (Opens(c)) {
                ++depth;
                ++pos;
            } else if (Closes(c)) {
                ++pos;
                if (--depth == 0) return pos;
            } else if (MarkAt(pos, mark)) {
                pos = StringFrom(mark, pos + mark.length, unit).after;
            } else {
                ++pos;
            }
        }
        return n;
    }

    // Where a number, literal or other bare value that starts at pos ends.
    std::size_t ScalarEnd(std::size_t pos) const {
        while (pos < n && in[pos] != ',' && in[pos] != '}' && in[pos] != ']' && !IsSpace(in[pos]) && in[pos] != '\\')
            ++pos;
        return pos;
    }

    // The span to mask of the value at pos, whatever its shape: a string's
    // content, a whole object, array or tuple, or a bare value. Returns
    // where the value ends.
    std::size_t Value(std::size_t pos, Span& value) const {
        Mark open;
        std::size_t start = 0;
        if (pos >= n) {
            value = {n, n};
            return n;
        }
        if (Opens(in[pos])) {
            value = {pos, ContainerEnd(pos)};
            return value.end;
        }
        if (StringAt(pos, open, start)) {
            const Quoted quoted = StringFrom(open, start);
            value = {start, quoted.end};
            return quoted.after;
        }
        value = {pos, ScalarEnd(pos)};
        return value.end;
    }

    // Whether the "id" member of the object that opens at `brace` is known:
    // of that object itself, not of the objects nested in it (a token's
    // user and project keep theirs). One walk over an object finds the ids
    // of every token object nested in it too, so that tokens inside tokens
    // cost no second walk. A walk reads strings as JSON does; where the
    // name scan reads a quote otherwise (a Python escape inside JSON, an
    // entity), a token that the scan finds inside a walked object may be
    // unknown to the walk and walked again, to the end of the text. The
    // walks together never go beyond a few times the text: past that, an
    // unwalked token object is masked whole, which costs one pass.
    bool TokenWalked(std::size_t brace) {
        if (tokenIds.count(brace) == 0 && walked <= WalkBudget()) WalkTokenObject(brace);
        return tokenIds.count(brace) != 0;
    }

    std::size_t WalkBudget() const { return 4 * n + 64 * 1024; }

    void WalkTokenObject(std::size_t brace) {
        struct Frame {
            std::size_t open;
            bool token;
            bool idSeen;
        };
        const std::size_t budget = WalkBudget();
        std::vector<Frame> frames;
        Mark mark;
        std::size_t pos = brace;
        std::size_t idsRead = 0;  // what reading the ids' values took, beyond the walk itself
        bool tokenNext = true;    // the object at `brace` is a token's
        while (pos < n) {
            if (walked + (pos - brace) + idsRead > budget) {
                // Left unrecorded, the object is masked whole; so is every
                // other token object not walked yet.
                walked = budget + 1;
                return;
            }
            const char c = in[pos];
            if (Opens(c)) {
                frames.push_back({pos, tokenNext && c == '{', false});
                ++pos;
            } else if (Closes(c)) {
                if (frames.back().token) tokenIds.emplace(frames.back().open, Span{0, 0});
                frames.pop_back();
                ++pos;
                if (frames.empty()) break;
            } else if (MarkAt(pos, mark)) {
                const std::size_t start = pos + mark.length;
                const Quoted quoted = StringFrom(mark, start, kJsonUnit);
                const std::size_t colon = SkipSpaces(in, quoted.after);
                pos = quoted.after;
                // A member name wherever it stands, as the name scan takes
                // it: a "token" in an array or a tuple is one too, and its
                // object is found here rather than walked again.
                if (colon < n && in[colon] == ':') {
                    pos = SkipSpaces(in, colon + 1);
                    const std::size_t length = quoted.end - start;
                    // Only the token object's own members: a token frame
                    // is an object's.
                    if (length == 2 && lowered.compare(start, 2, "id") == 0 && frames.back().token &&
                        !frames.back().idSeen) {
                        Span value{};
                        if (pos < n && !Opens(in[pos])) idsRead += Value(pos, value) - pos;
                        tokenIds.emplace(frames.back().open, value);
                        frames.back().idSeen = true;
                    }
                    tokenNext = length == 5 && lowered.compare(start, 5, "token") == 0;
                    continue;
                }
            } else {
                ++pos;
            }
            tokenNext = false;
        }
        walked += (pos - brace) + idsRead;
        for (const Frame& frame : frames)
            if (frame.token) tokenIds.emplace(frame.open, Span{0, 0});
    }

    std::string Apply() {
        std::sort(masked.begin(), masked.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        std::string out;
        out.reserve(n);
        std::size_t copied = 0;
        for (const Span& span : masked) {
            if (span.start < copied) {
                // Inside what is masked already: the mask covers it too.
                copied = std::max(copied, span.end);
                continue;
            }
            out.append(in, copied, span.start - copied);
            out.append(kMask);
            copied = span.end;
        }
        out.append(in, std::min(copied, n), std::string::npos);
        return out;
    }

    const std::string& in;
    const std::size_t n;
    std::string lowered;
    std::vector<Span> masked;
    std::unordered_map<std::size_t, Span> tokenIds;  // by the token object's brace; empty: no id
    std::size_t walked = 0;                          // by every walk of a token object so far
    std::vector<std::size_t> marks[2];               // where marks of '"' and of '\'' start
    std::size_t marksRead = 0;                       // marks holds those that start before it
};

std::string MaskJsonMembers(const std::string& in) { return MemberMasker(in).Masked(); }

std::string MaskHeaders(const std::string& in) {
    static const char* const kHeaders[] = {"x-auth-token:", "x-subject-token:", "authorization:"};
    std::string lowered(in.size(), '\0');
    for (std::size_t k = 0; k < in.size(); ++k) lowered[k] = Lower(in[k]);
    constexpr std::size_t kHeaderCount = sizeof kHeaders / sizeof kHeaders[0];
    // Where each header is next found, searched for again only once passed,
    // as for member names: a header missing from the text costs one search.
    std::size_t next[kHeaderCount];
    for (std::size_t h = 0; h < kHeaderCount; ++h) next[h] = lowered.find(kHeaders[h]);
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t best = std::string::npos, bestLen = 0;
        for (std::size_t h = 0; h < kHeaderCount; ++h) {
            if (next[h] < i) next[h] = lowered.find(kHeaders[h], i);
            if (next[h] < best) {
                best = next[h];
                bestLen = std::strlen(kHeaders[h]);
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

bool SchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Where the scheme that ends at `colon` (the ':' of a "://") starts, back
// to `from` at most; npos when no scheme's name ends there ("1a://", "#://"
// stand in a password: a scheme's name starts with a letter).
std::size_t SchemeStart(const std::string& in, std::size_t colon, std::size_t from) {
    std::size_t start = colon;
    while (start > from && SchemeChar(in[start - 1])) --start;
    return start < colon && std::isalpha(static_cast<unsigned char>(in[start])) ? start : std::string::npos;
}

// The last '@' of a URL from `from` on, before the URL ends: at one of
// `urlStops` or at the "://" of a URL inside it ("?next=https://..."),
// which is judged on its own; a password that holds "/a://" cannot be told
// from one. A text may hold many "://" that begin no URL
// ("a:1://1://..."), each judged in turn: what a scan found holds for any
// start inside the stretch it read, so no stretch is read twice.
struct AtScan {
    std::size_t from = std::string::npos, stop = 0, lastAt = std::string::npos;
};

std::size_t LastAtOfUrl(const std::string& in, std::size_t from, const char* urlStops, AtScan& scan) {
    if (scan.from <= from && from < scan.stop)
        return scan.lastAt != std::string::npos && scan.lastAt >= from ? scan.lastAt : std::string::npos;
    std::size_t i = from, lastAt = std::string::npos;
    for (; i < in.size() && !std::strchr(urlStops, in[i]); ++i) {
        if (in[i] == '@') lastAt = i;
        if (in[i] == ':' && in.compare(i, 3, "://") == 0 && SchemeStart(in, i, from) != std::string::npos) break;
    }
    scan = {from, i, lastAt};
    return lastAt;
}

// Where the user information of an authority that starts at `start` ends:
// the '@' before its host; npos when it has none. The authority ends at
// the first of `stops`.
//
// A password typed into a URL is often left unescaped, and may then hold
// any character; so may a user name ("john@example.com"). With '@'
// ("p@ss"), the last '@' of the authority ends the user information. With
// '/', '?' or '#' ("Pw+b/c9=", base64-like), the authority seems to end
// inside the password, and the text up to there holds a ':' (between user
// and password, or what looks like a host and its port: "admin:12",
// "john@example.com:pa"): then the last '@' before the URL's end ends the
// user information, so that no part of such a password shows. A URL whose
// path or query holds an '@' after a host and port, or after a password,
// is then masked on to that '@' and its host is hidden in that line:
// "host:5000/users/a@b" cannot be told from "admin:12/34@host", nor
// "user@host:5000/users/a@b" from "john@example.com:12/34@host", and a
// hidden host is the lesser loss. A host that is an IP literal
// ("[::1]:5000") holds a ':' of its own.
std::size_t UserInfoEnd(const std::string& in, std::size_t start, const char* stops, const char* urlStops,
                        AtScan& scan) {
    const std::size_t end = std::min(in.find_first_of(stops, start), in.size());
    if (end == start) return std::string::npos;
    std::size_t lastAt = std::string::npos, colon = std::string::npos;
    for (std::size_t i = start; i < end; ++i) {
        if (in[i] == '@') lastAt = i;
        if (in[i] == ':') colon = std::min(colon, i);
    }
    const std::size_t host = lastAt == std::string::npos ? start : lastAt + 1;
    const bool literal = host < end && in[host] == '[';
    // A ':' of the user information, or of a host that is no IP literal.
    const bool passwordMayGoOn = colon < host || (colon < end && !literal);
    if (!passwordMayGoOn) return lastAt;
    const std::size_t further = LastAtOfUrl(in, end, urlStops, scan);
    return further != std::string::npos ? further : lastAt;
}

// In free text an authority also ends at a blank or a quote, and so does
// the URL.
constexpr const char* kTextAuthorityStops = "/?#\" \t\r\n";
constexpr const char* kTextUrlStops = "\" \t\r\n";

std::string MaskUrlCredentials(const std::string& in) {
    std::string out;
    std::size_t i = 0;
    AtScan scan;
    while (true) {
        std::size_t p = in.find("://", i);
        if (p == std::string::npos) {
            out.append(in, i, std::string::npos);
            return out;
        }
        std::size_t hostStart = p + 3;
        out.append(in, i, hostStart - i);
        const std::size_t at = UserInfoEnd(in, hostStart, kTextAuthorityStops, kTextUrlStops, scan);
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

namespace {

// The user information of a lone URL: [start, end); empty when it has none.
Span UserInformation(const std::string& url) {
    // An identity URL may be typed without a scheme ("user:pw@host:5000/v3");
    // its authority then starts the text, where the scan for "://" never
    // looks. A "://" is a scheme's only after a scheme's name: in
    // "admin:pa://ss@host" it is part of a password. A lone URL ends where
    // the text does, and no other URL begins inside it: a "://" after its
    // authority seems to end is a password's too ("admin:Pw?a://x@host"),
    // so the scan past that end goes on to the text's last '@'.
    const std::size_t start = SkipSpaces(url, 0);
    const std::size_t scheme = url.find("://");
    const bool schemed = scheme != std::string::npos && SchemeStart(url, scheme, start) == start;
    const std::size_t authority = schemed ? scheme + 3 : start;
    AtScan scan{authority, url.size(), url.rfind('@')};
    const std::size_t at = UserInfoEnd(url, authority, "/?#", "", scan);
    return at == std::string::npos ? Span{authority, authority} : Span{authority, at};
}

}  // namespace

std::string UrlWithoutCredentials(const std::string& url) {
    const Span user = UserInformation(url);
    if (user.end > user.start) return MaskUrlCredentials(url.substr(0, user.start) + kMask + url.substr(user.end));
    return MaskUrlCredentials(url);
}

std::string UrlUserInformation(const std::string& url) {
    const Span user = UserInformation(url);
    return url.substr(user.start, user.end - user.start);
}

}  // namespace tq::redact
