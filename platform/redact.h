// Masking of secrets in text bound for a log line.
#pragma once

#include <cstddef>
#include <string>

namespace tq::redact {

constexpr const char* kMask = "***";

// Masks, ignoring case:
//  - the values of members whose name contains "password", "secret",
//    "adminpass", "admin_pass", "auth_key", "private_key", "keyring" or
//    "passcode", or ends in "token", "token_id" or "authorization", whatever
//    their shape (a string's content; a number or literal; a whole object,
//    array or tuple), except a "token" object, of which only its own "id" is
//    masked (not the ids of the user or project inside it; the members
//    inside it are judged by their own names). Names and strings may be
//    quoted as JSON or as Python's repr quotes them ('adminPass': '...'),
//    escaped inside a string of either at any depth, or written with HTML
//    entities (&quot;, &apos;, or numeric ones in any form: &#39;, &#0039;,
//    &#x27;) where markup is logged;
//  - the value of the header lines X-Auth-Token, X-Subject-Token and
//    Authorization, to the end of the line;
//  - credentials in URLs (scheme://user:password@host), also where the
//    user or the password is typed unescaped and holds '@', '/', '?' or '#'.
std::string Secrets(const std::string& text);

// At most the first 8 characters of a token id, for log lines.
std::string TokenPreview(const std::string& token);

// Cuts text to `max` bytes, noting how much was left out.
std::string Cut(const std::string& text, std::size_t max);

// The most of a request, answer or document that a log line shows.
constexpr std::size_t kMaxLogTextBytes = 64 * 1024;

// Text bound for a log line or an error message: secrets masked, then cut.
// Masking first, so that a cut never parts a secret from the name that
// marks it.
std::string ForLog(const std::string& text, std::size_t max = kMaxLogTextBytes);

// A URL without user information, for messages. The text is one URL, with
// or without a scheme: its user information ends at its last '@' when an
// unescaped password may go on past where the authority seems to end.
std::string UrlWithoutCredentials(const std::string& url);

// The user information of a URL as UrlWithoutCredentials reads it, for a
// check of what it holds; "" when it has none.
std::string UrlUserInformation(const std::string& url);

}  // namespace tq::redact
