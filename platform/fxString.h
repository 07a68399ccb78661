// Text helpers: printf-style formatting into std::string, UTF-8 <-> wide
// conversion that loses no byte, trimming and prefix comparison.
#pragma once

#include <cstdarg>
#include <string>

#define TQ_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

class FXString {
public:
    // Formats without a fixed buffer: the result is never cut.
    static std::string Format(const char* format, ...) TQ_PRINTF_FORMAT(1, 2);
    static std::string FormatV(const char* format, va_list args);

    // UTF-8 to UTF-32. A byte that does not start a valid UTF-8 sequence is
    // carried as the code point 0xDC00 + byte (an unpaired low surrogate, which
    // valid UTF-8 never produces), so ToString gives back the original bytes.
    static std::wstring ToWstring(const std::string& text);
    static std::wstring ToWstring(const char* data, std::size_t size);
    static void AppendWide(std::wstring& out, const char* data, std::size_t size);

    // UTF-32 to UTF-8; the escaped bytes of ToWstring come back unchanged.
    static std::string ToString(const std::wstring& text);
    static void AppendNarrow(std::string& out, const std::wstring& text);

    // Removes every character of `chars` from both ends, in place.
    static void Trim(std::string& text, const char* chars = " \t\r\n");
    static std::string Trimmed(const std::string& text, const char* chars = " \t\r\n");

    // True when the first n characters of text and prefix are equal, ignoring
    // ASCII case (URL schemes are case-insensitive).
    static bool CompareLeft(const std::string& text, const char* prefix, std::size_t n);
};

class FXPath {
public:
    // Joins with exactly one '/' between the parts.
    static std::string Append(const std::string& base, const std::string& leaf);
};
