/*
 * Provides printf formatting that tries a 512-byte stack buffer before allocating an exact-size
 * string, a UTF-8 to wide conversion that loses no byte, trimming, ASCII case-insensitive prefix
 * comparison and path joining. AppendWide and AppendNarrow undo each other: AppendWide turns each
 * byte that does not start a valid sequence into the wide value 0xDC00 + byte, and AppendNarrow
 * turns every value in 0xDC80..0xDCFF back into that single byte.
 */
#include "platform/fxString.h"

#include <cstdio>
#include <cstring>
#include <vector>

std::string FXString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

std::string FXString::FormatV(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    // vsnprintf consumes a va_list, and `args` may be needed for a second pass, so the first pass
    // works on a copy. n is the full length the output needs, not counting the terminating NUL.
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // For example, n = 511 fits in the buffer. n = 512 leads to a second pass into a 513-byte
    // string whose last byte takes the NUL, and the string is then cut back to 512.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

namespace {

constexpr wchar_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at p (at most `left` bytes), or 0.
std::size_t ValidSequence(const unsigned char* p, std::size_t left, char32_t& cp) {
    unsigned char c = p[0];
    // The lead byte sets the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4. A stray
    // continuation byte or a lead of 0xF8 or above returns 0.
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as invalid.
    if (len > left) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, which is below the minimum 0x80), values past
    // U+10FFFF and encoded surrogates. Because of this, a decoded character never falls in the
    // escape range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

void FXString::AppendWide(std::wstring& out, const char* data, std::size_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        // Fast path for runs of ASCII, by far the most common text here.
        std::size_t run = i;
        while (run < size && p[run] < 0x80) ++run;
        if (run > i) {
            std::size_t at = out.size();
            out.resize(at + (run - i));
            wchar_t* w = &out[at];
            for (; i < run; ++i) *w++ = static_cast<wchar_t>(p[i]);
        }
        if (i >= size) break;
        char32_t cp = 0;
        std::size_t len = ValidSequence(p + i, size - i, cp);
        if (len == 0) {
            // Only the bad lead byte is consumed here; any continuation bytes after it are escaped
            // one by one on later turns. Since ASCII was handled above, p[i] is at least 0x80, so
            // the result lies in 0xDC80..0xDCFF.
            out.push_back(static_cast<wchar_t>(kEscapeBase + p[i]));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(cp));
            i += len;
        }
    }
}

std::wstring FXString::ToWstring(const char* data, std::size_t size) {
    std::wstring out;
    out.reserve(size);
    AppendWide(out, data, size);
    return out;
}

std::wstring FXString::ToWstring(const std::string& text) { return ToWstring(text.data(), text.size()); }

void FXString::AppendNarrow(std::string& out, const std::wstring& text) {
    for (wchar_t wc : text) {
        char32_t cp = static_cast<char32_t>(wc);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out.push_back(static_cast<char>(cp - kEscapeBase));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Reached for wide values above U+10FFFF.
            out.append("\xEF\xBF\xBD");  // not a code point: U+FFFD
        }
    }
}

std::string FXString::ToString(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    AppendNarrow(out, text);
    return out;
}

void FXString::Trim(std::string& text, const char* chars) {
    std::size_t end = text.find_last_not_of(chars);
    // npos means every character is in `chars`, and this includes empty text; the result is then
    // empty.
    if (end == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(end + 1);
    // Because the tail is erased first, at least one kept character remains, so find_first_not_of
    // cannot return npos.
    text.erase(0, text.find_first_not_of(chars));
}

std::string FXString::Trimmed(const std::string& text, const char* chars) {
    std::string out = text;
    Trim(out, chars);
    return out;
}

bool FXString::CompareLeft(const std::string& text, const char* prefix, std::size_t n) {
    std::size_t plen = std::strlen(prefix);
    // Both strings need at least n characters; with n = 0 the result is true for any input. Only
    // A-Z are folded.
    if (text.size() < n || plen < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string FXPath::Append(const std::string& base, const std::string& leaf) {
    // If either part is empty, the other is returned with no slash added. For example, "a/" and
    // "/b" give "a/b", and "/" and "b" give "/b".
    if (base.empty()) return leaf;
    if (leaf.empty()) return base;
    std::string out = base;
    while (!out.empty() && out.back() == '/') out.pop_back();
    std::size_t start = 0;
    while (start < leaf.size() && leaf[start] == '/') ++start;
    out += '/';
    out.append(leaf, start, std::string::npos);
    return out;
}
