#include "foundation/openstackErrorHandler.h"

#include <cctype>
#include <cstdlib>
#include <ostream>

#include "platform/fxString.h"
#include "platform/redact.h"
#include "platform/tqJson.h"

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Runs of blanks become one, none at either end.
std::string Collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (!IsBlank(c))
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string Lowered(const std::string& text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where a tag of this name opens (`open` is "<name" or "</name"), from
// `from` on, in lowered markup; a longer name does not count.
std::size_t FindTag(const std::string& lowered, const std::string& open, std::size_t from) {
    for (std::size_t at = lowered.find(open, from); at != std::string::npos; at = lowered.find(open, at + 1)) {
        std::size_t next = at + open.size();
        if (next >= lowered.size() || lowered[next] == '>' || lowered[next] == '/' || IsBlank(lowered[next])) return at;
    }
    return std::string::npos;
}

// Removes what lies from each `open` text to the next `close` text, both
// included (to the end when it is not closed). The kept text is copied once:
// erasing in place would move the rest of a large page for every span.
void RemoveSpans(std::string& html, const std::string& open, const std::string& close, bool isTag) {
    const std::string lowered = Lowered(html);
    auto find = [&](std::size_t from) { return isTag ? FindTag(lowered, open, from) : lowered.find(open, from); };
    std::string kept;
    std::size_t from = 0;
    for (std::size_t at = find(0); at != std::string::npos; at = find(from)) {
        kept.append(html, from, at - from);
        const std::size_t end = lowered.find(close, at + open.size());
        from = end == std::string::npos ? html.size() : end + close.size();
    }
    kept.append(html, from, std::string::npos);
    html.swap(kept);
}

void RemoveElements(std::string& html, const std::string& tag) { RemoveSpans(html, "<" + tag, "</" + tag + ">", true); }

// The content of the first element named by `tag`; "" when there is none.
std::string ElementContent(const std::string& html, const std::string& tag) {
    const std::string lowered = Lowered(html);
    std::size_t open = FindTag(lowered, "<" + tag, 0);
    if (open == std::string::npos) return std::string();
    std::size_t start = lowered.find('>', open);
    if (start == std::string::npos) return std::string();
    std::size_t end = FindTag(lowered, "</" + tag, start);
    return html.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

std::string DecodedEntities(const std::string& text) {
    static const std::pair<const char*, char> kNamed[] = {{"&amp;", '&'},  {"&lt;", '<'},    {"&gt;", '>'},
                                                          {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", ' '}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        bool decoded = false;
        for (const auto& entity : kNamed) {
            std::size_t length = std::char_traits<char>::length(entity.first);
            if (text.compare(i, length, entity.first) == 0) {
                out += entity.second;
                i += length - 1;
                decoded = true;
                break;
            }
        }
        if (!decoded && text.compare(i, 2, "&#") == 0) {
            // Decimal or hex, with any leading zeros: &#39;, &#0039;, &#x27;.
            const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
            const char* digits = text.c_str() + i + (hex ? 3 : 2);
            char* end = nullptr;
            long code =
                std::isxdigit(static_cast<unsigned char>(*digits)) ? std::strtol(digits, &end, hex ? 16 : 10) : 0;
            if (end && *end == ';' && code > 0 && code < 128) {
                out += static_cast<char>(code);
                i = static_cast<std::size_t>(end - text.c_str());
                decoded = true;
            }
        }
        if (!decoded) out += '&';
    }
    return out;
}

// Markup without its tags: each tag parts words, entities are decoded.
std::string TextOf(const std::string& html) {
    std::string text;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') {
            inTag = true;
            text += ' ';
        } else if (c == '>' && inTag) {
            inTag = false;
        } else if (!inTag) {
            text += c;
        }
    }
    return Collapsed(DecodedEntities(text));
}

// The readable text of an HTML error page, as proxies, gateways and web
// frameworks send them: its title, then the text of its body (without a
// heading that repeats the title).
std::string ReadableText(std::string html) {
    RemoveSpans(html, "<!--", "-->", false);
    RemoveElements(html, "script");
    RemoveElements(html, "style");
    const std::string title = TextOf(ElementContent(html, "title"));
    RemoveElements(html, "head");
    std::string body = ElementContent(html, "body");
    std::string text = TextOf(body.empty() ? html : body);
    if (!title.empty() && text.compare(0, title.size(), title) == 0)
        text = FXString::Trimmed(text.substr(title.size()));
    if (title.empty()) return text;
    return text.empty() ? title : title + ": " + text;
}

// The image service's messages keep the line breaks of its HTML pages:
// "The resource could not be found.<br /><br />\n\n\n".
std::string WithoutLineBreakTags(const std::string& message) {
    std::string out;
    const std::string lowered = Lowered(message);
    std::size_t from = 0;
    for (std::size_t at = lowered.find("<br"); at != std::string::npos; at = lowered.find("<br", from)) {
        std::size_t end = lowered.find('>', at);
        if (end == std::string::npos) break;
        out.append(message, from, at - from);
        out += ' ';
        from = end + 1;
    }
    out.append(message, from, std::string::npos);
    return Collapsed(out);
}

}  // namespace

TQErrorMessage::TQErrorMessage(const std::string& text) : text_(tq::redact::Secrets(text)) {}

void TQErrorMessage::Assign(const std::string& text, std::size_t max) { text_ = tq::redact::ForLog(text, max); }

std::ostream& operator<<(std::ostream& out, const TQErrorMessage& message) { return out << message.str(); }

void TQOpenStackErrorHandler::ParseErrorResponse(const std::string& body) {
    if (!errorState) return;
    ++errorState->writes;
    const std::string trimmed = FXString::Trimmed(body);
    if (trimmed.empty()) {
        errorState->message = FXString::Format("HTTP %lld", static_cast<long long>(errorState->code));
        return;
    }
    if (trimmed[0] == '<') {
        std::string text = ReadableText(trimmed);
        errorState->message.Assign(text.empty() ? body : text, kMaxErrorMessageBytes);
        return;
    }
    wmObject root;
    if (TqJson::Unserialize(body, root) && !root.empty()) {
        const wmValue* code = nullptr;
        const wmValue* message = nullptr;
        bool flat = false;
        if (root.begin()->second.type() == json_spirit::obj_type) {
            const wmObject& inner = root.begin()->second.get_obj();
            code = TqJson::FindMember(inner, "code");
            message = TqJson::FindMember(inner, "message");
        } else {
            // The image service's own shape: {"message": ..., "code": "404 Not Found", "title": ...}.
            code = TqJson::FindMember(root, "code");
            message = TqJson::FindMember(root, "message");
            flat = true;
        }
        bool readable = message && message->type() == json_spirit::str_type;
        if (!flat || readable) {
            int64_t value = 0;
            if (code && TqJson::ToInt64(*code, value)) errorState->code = value;
        }
        if (readable) {
            std::string text = FXString::ToString(message->get_str());
            if (flat) text = WithoutLineBreakTags(text);
            errorState->message.Assign(text, kMaxErrorMessageBytes);
            return;
        }
    }
    errorState->message.Assign(body, kMaxErrorMessageBytes);
}

std::string MessageOfLogLine(const std::string& line, const std::string& prefix) {
    const bool prefixed = line.compare(0, prefix.size(), prefix) == 0;
    return tq::redact::ForLog(prefixed ? line.substr(prefix.size()) : line, kMaxErrorMessageBytes);
}
