/*
 * Fakes the image service's v2 images API on a TestServer, under a path prefix. Every method on
 * "/v2/images" paths goes to Handle, which holds mu_ for the whole request. Handle first checks
 * the scripted failures, then dispatches to Create, List, Show, Patch or Remove. Each answer goes
 * through AsAccepted, which turns HTML error pages into the flat JSON error when the Accept header
 * asks for JSON only. Images live in images_ by id, each with a sequence number that sets its
 * generated id, its timestamps and the newest-first list order. Show moves scripted status
 * sequences forward, and deleted images can linger as pending_delete for a set number of reads.
 */
#include "tests/support/fakeGlance.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cstdio>
#include <ctime>
#include <set>
#include <utility>

#include "platform/fxString.h"
#include "platform/tqJson.h"

namespace tqtest {

namespace {

// wmObject keys and strings are wide, so these convert to and from narrow text.
std::wstring W(const std::string& text) { return FXString::ToWstring(text); }
std::string N(const std::wstring& text) { return FXString::ToString(text); }

// Reason phrases for the status line and title; any unlisted code gets "Error".
const char* StatusText(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 415: return "Unsupported Media Type";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// The service's HTML error page, around the text of one error.
Answer ErrorPage(int status, const std::string& text) {
    // For example, 404 gives "404 Not Found", which is used in both the title and the h1.
    std::string title = std::to_string(status) + " " + StatusText(status);
    Answer a;
    a.status = status;
    a.contentType = "text/html; charset=UTF-8";
    a.body = "<html>\n <head>\n  <title>" + title + "</title>\n </head>\n <body>\n  <h1>" + title + "</h1>\n  " + text +
             "\n </body>\n</html>";
    return a;
}

// The service picks the form of an error from the request's Accept
// header: HTML unless JSON is acceptable and HTML is not. A header it cannot
// read (a range without "/") accepts anything, and so gets HTML.
bool WantsJsonErrors(const RecordedRequest& req) {
    // `named` records whether any Accept header came at all; without one the result is false, so
    // HTML.
    bool json = false, html = false, named = false;
    for (const auto& header : req.headers) {
        if (!boost::algorithm::iequals(header.first, "Accept")) continue;
        named = true;
        std::size_t from = 0;
        while (from <= header.second.size()) {
            std::size_t comma = header.second.find(',', from);
            std::string range = header.second.substr(from, comma == std::string::npos ? comma : comma - from);
            from = comma == std::string::npos ? header.second.size() + 1 : comma + 1;
            // Parameters after ';', q values included, are dropped, so a range with q=0 still
            // counts as accepted.
            range = FXString::Trimmed(range.substr(0, range.find(';')), " \t");
            if (range.find('/') == std::string::npos) return false;
            json = json || range == "application/json" || range == "application/*" || range == "*/*";
            html = html || range == "text/html" || range == "text/*" || range == "*/*";
        }
    }
    return named && json && !html;
}

// An error page in the form the request accepts: for JSON alone, the page's
// text as "message" beside its status line and title, the service's flat
// JSON error.
Answer AsAccepted(const RecordedRequest& req, Answer answer) {
    // These markers match the layout ErrorPage writes; a body laid out any other way is passed on
    // unchanged.
    static const std::string kTextStart = "</h1>\n  ", kTextEnd = "\n </body>";
    // rfind at position 0 is a prefix test. Only error statuses carrying an HTML page are
    // converted.
    if (answer.status < 400 || answer.body.rfind("<html>", 0) != 0 || !WantsJsonErrors(req)) return answer;
    std::size_t text = answer.body.find(kTextStart), end = answer.body.rfind(kTextEnd);
    if (text == std::string::npos || end == std::string::npos || end < text + kTextStart.size()) return answer;
    text += kTextStart.size();
    std::string code = std::to_string(answer.status) + " " + StatusText(answer.status);
    // Serializing a string value gives a quoted, escaped JSON string literal.
    auto quoted = [](const std::string& t) { return TqJson::Serialize(wmValue(W(t))); };
    // Example: Error(404, "No image found with ID x") becomes {"message": "No image found with ID
    // x<br /><br />\n\n\n", "code": "404 Not Found", "title": "Not Found"}. The trailing markup
    // stays in the message.
    answer.body = "{\"message\": " + quoted(answer.body.substr(text, end - text)) + ", \"code\": " + quoted(code) +
                  ", \"title\": " + quoted(StatusText(answer.status)) + "}";
    answer.contentType = "application/json";
    return answer;
}

// Members the service computes; a create or patch naming one is refused.
const std::set<std::string> kReadOnly = {"created_at",    "updated_at", "status",       "checksum",   "os_hash_algo",
                                         "os_hash_value", "size",       "virtual_size", "direct_url", "self",
                                         "file",          "schema",     "stores"};
// Refusal also treats any key starting with "os_glance_" as reserved.
const std::set<std::string> kReserved = {"location", "deleted", "deleted_at"};
const std::set<std::string> kContainerFormats = {"ami", "ari", "aki", "bare", "ovf", "ova", "docker", "compressed"};
const std::set<std::string> kDiskFormats = {"ami", "ari",   "aki", "vhd", "vhdx", "vmdk",
                                            "raw", "qcow2", "vdi", "iso", "ploop"};
const std::set<std::string> kVisibilities = {"public", "private", "shared", "community"};

// Each sequence number adds one second. Patch also takes a sequence number, so stamps keep rising
// across creates and patches.
std::string Timestamp(long sequence) {
    std::time_t t = 1765544433 + sequence;  // 2025-12-12T13:00:33Z onwards, one second per image
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

bool IsString(const wmValue& v) { return v.type() == json_spirit::str_type; }
bool IsStringOrNull(const wmValue& v) { return IsString(v) || v.is_null(); }
// Null passes for the formats; visibility uses a plain string check, so null is refused there.
bool IsInOrNull(const wmValue& v, const std::set<std::string>& allowed) {
    return v.is_null() || (IsString(v) && allowed.count(N(v.get_str())));
}

// What the image schema accepts for one member; custom properties are texts.
bool ValidValue(const std::string& key, const wmValue& v) {
    if (key == "name") return IsStringOrNull(v);
    if (key == "container_format") return IsInOrNull(v, kContainerFormats);
    if (key == "disk_format") return IsInOrNull(v, kDiskFormats);
    if (key == "visibility") return IsString(v) && kVisibilities.count(N(v.get_str()));
    if (key == "protected" || key == "os_hidden") return v.type() == json_spirit::bool_type;
    // Only JSON integers pass, so 1.0 or the string "0" is refused.
    if (key == "min_ram" || key == "min_disk") return v.type() == json_spirit::int_type && v.get_int64() >= 0;
    if (key == "tags") {
        if (v.type() != json_spirit::array_type) return false;
        for (const wmValue& e : v.get_array())
            if (!IsString(e)) return false;
        return true;
    }
    // Any key not listed above, custom properties included, must be a string; a number or bool is
    // refused.
    return IsString(v);
}

// 403 text for a member nobody may set, "" when it may be set.
std::string Refusal(const std::string& key) {
    // Create and Patch check this before ValidValue, so a read-only key gets 403 even when its
    // value is also invalid.
    if (kReadOnly.count(key)) return "Attribute '" + key + "' is read-only.";
    if (kReserved.count(key) || key.rfind("os_glance_", 0) == 0) return "Attribute '" + key + "' is reserved.";
    return "";
}

}  // namespace

// The escaped prefix matches literally. "(/.*)?" takes both the collection and any item path;
// deeper paths reach Handle, which answers 404.
FakeGlance::FakeGlance(TestServer& server, std::string prefix) : prefix_(std::move(prefix)) {
    std::string base = RegexEscape(prefix_);
    for (const char* method : {"GET", "POST", "PATCH", "DELETE", "PUT"})
        server.Route(method, base + "/v2/images(/.*)?",
                     [this](const RecordedRequest& req) { return AsAccepted(req, Handle(req)); });
}

// The break markup copies the service's error page, and the JSON form carries it in "message".
Answer FakeGlance::Error(int status, const std::string& explanation) {
    return ErrorPage(status, explanation + "<br /><br />\n\n\n");
}

// 405 with an Allow header naming the methods this path takes.
Answer FakeGlance::NotAllowed(const RecordedRequest& req, const std::string& allowed) {
    Answer a = ErrorPage(405, "The method " + req.method + " is not allowed for this resource. <br /><br />\n");
    return a.WithHeader("Allow", allowed);
}

Answer FakeGlance::Shown(int status, const wmObject& image) { return Answer::Json(status, TqJson::Serialize(image)); }

// The lock is held until the answer is built. Create, List, Show, Patch and Remove take no lock
// and rely on this one.
Answer FakeGlance::Handle(const RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    std::string path = req.path.substr(prefix_.size());
    // Failures are matched against the path plus the query, so a regex can target arguments such
    // as "limit=".
    std::string target = req.query.empty() ? path : path + "?" + req.query;
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        // Every matching entry still passing through counts this request, because the
        // post-decrement tests the old value. Example: passes 2, times 1 lets two matching
        // requests through, fails the third, and the entry is then removed.
        if (it->method == req.method && std::regex_match(target, it->target) && it->passes-- <= 0) {
            Answer a = it->answer;
            // The entry is erased and the function returns right away, so the invalid iterator is
            // never used.
            if (--it->times <= 0) failures_.erase(it);
            return a;
        }
    }
    if (path == "/v2/images") {
        if (req.method == "POST") return Create(req);
        if (req.method == "GET") return List(req);
        return NotAllowed(req, "GET, POST");
    }
    // Everything after "/v2/images/" is the id; "/v2/images/x/file" has a '/' in it and gets 404.
    std::string id = path.substr(std::string("/v2/images/").size());
    if (id.find('/') != std::string::npos) return Error(404, "The resource could not be found.");
    if (req.method == "GET") return Show(id);
    if (req.method == "PATCH") return Patch(req, id);
    if (req.method == "DELETE") return Remove(id);
    return NotAllowed(req, "GET, PATCH, DELETE");
}

// Callers hold mu_. Sequence 5 gives an id ending "000000000005".
std::string FakeGlance::AddLocked(const std::string& json, bool active) {
    wmObject given;
    TqJson::Unserialize(json, given);
    long sequence = nextSequence_++;
    char id[40];
    std::snprintf(id, sizeof id, "7f2b9c4e-1d3a-4e5f-9a8b-%012ld", sequence);
    std::string stamp = Timestamp(sequence);
    wmObject image;
    image[L"name"] = wmValue();
    image[L"disk_format"] = wmValue();
    image[L"container_format"] = wmValue();
    image[L"visibility"] = W("shared");
    image[L"size"] = wmValue();
    image[L"virtual_size"] = wmValue();
    image[L"status"] = W("queued");
    image[L"checksum"] = wmValue();
    image[L"protected"] = false;
    image[L"min_ram"] = 0;
    image[L"min_disk"] = 0;
    image[L"owner"] = W(owner_);
    image[L"os_hidden"] = false;
    image[L"os_hash_algo"] = wmValue();
    image[L"os_hash_value"] = wmValue();
    image[L"id"] = W(id);
    image[L"created_at"] = W(stamp);
    image[L"updated_at"] = W(stamp);
    image[L"tags"] = wmArray();
    // Given members replace any default without validation, id and status included.
    for (const auto& m : given) image[m.first] = m.second;
    // A given id is used as the key; an existing image with that id is replaced, because only
    // Create checks for duplicates.
    std::string finalId = TqJson::GetStringValue(image, "id");
    image[L"self"] = W("/v2/images/" + finalId);
    image[L"file"] = W("/v2/images/" + finalId + "/file");
    image[L"schema"] = W("/v2/schemas/image");
    if (active) Activate(image);
    Stored stored;
    stored.image = std::move(image);
    stored.sequence = sequence;
    images_[finalId] = std::move(stored);
    return finalId;
}

// Data members are filled only where null, so values a test gave stay; status and stores are
// always set.
void FakeGlance::Activate(wmObject& image) {
    image[L"status"] = W("active");
    if (image[L"size"].is_null()) image[L"size"] = 11;
    if (image[L"virtual_size"].is_null()) image[L"virtual_size"] = 11;
    if (image[L"checksum"].is_null()) image[L"checksum"] = W("2a5f9e1b7c4d8e3f6a0b1c2d3e4f5a6b");
    if (image[L"os_hash_algo"].is_null()) image[L"os_hash_algo"] = W("sha512");
    if (image[L"os_hash_value"].is_null()) image[L"os_hash_value"] = W(std::string(128, 'e'));
    image[L"stores"] = W("fs");
}

std::string FakeGlance::AddImage(const std::string& json) {
    std::lock_guard<std::mutex> lock(mu_);
    return AddLocked(json, false);
}

std::string FakeGlance::AddActiveImage(const std::string& json) {
    std::lock_guard<std::mutex> lock(mu_);
    return AddLocked(json, true);
}

// False for a pending_delete image, although Show still answers for it.
bool FakeGlance::Has(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = images_.find(id);
    return it != images_.end() && !it->second.deleted;
}

// Also serializes an image that lingers after its deletion.
std::string FakeGlance::ImageJson(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = images_.find(id);
    return it == images_.end() ? "" : TqJson::Serialize(it->second.image);
}

// A missing image, a missing key and an explicit null all give null.
wmValue FakeGlance::Member(const std::string& id, const std::string& key) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = images_.find(id);
    if (it == images_.end()) return wmValue();
    auto m = it->second.image.find(W(key));
    return m == it->second.image.end() ? wmValue() : m->second;
}

std::size_t FakeGlance::Count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<std::size_t>(
        std::count_if(images_.begin(), images_.end(), [](const auto& e) { return !e.second.deleted; }));
}

// Used when a request names no limit; List still caps it at 1000.
void FakeGlance::SetDefaultLimit(std::size_t limit) {
    std::lock_guard<std::mutex> lock(mu_);
    defaultLimit_ = limit;
}

// Show takes the front status on each read, and the last one stays.
void FakeGlance::SetStatusSequence(const std::string& id, std::vector<std::string> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    images_[id].statuses = std::move(statuses);
}

// The number of reads after a DELETE that still show the image as pending_delete. Remove keeps the
// image only when this is above zero.
void FakeGlance::SetPendingDeleteReads(const std::string& id, int reads) {
    std::lock_guard<std::mutex> lock(mu_);
    images_[id].pendingDeleteReads = reads;
}

void FakeGlance::SetPublicForbidden(bool forbidden) {
    std::lock_guard<std::mutex> lock(mu_);
    publicForbidden_ = forbidden;
}

// Only images added afterwards take this owner, since AddLocked reads owner_ when it builds an
// image.
void FakeGlance::SetOwner(const std::string& owner) {
    std::lock_guard<std::mutex> lock(mu_);
    owner_ = owner;
}

void FakeGlance::Fail(const std::string& method, const std::string& targetRegex, Answer answer, int times, int passes) {
    std::lock_guard<std::mutex> lock(mu_);
    failures_.push_back(Failure{method, std::regex(targetRegex), std::move(answer), times, passes});
}

// Checks run in order: malformed JSON (400), a read-only or reserved member (403), a schema
// mismatch (400), publicizing when forbidden (403), then a duplicate id (409).
Answer FakeGlance::Create(const RecordedRequest& req) {
    wmObject body;
    if (!TqJson::Unserialize(req.body, body)) return Error(400, "Malformed JSON in request body.");
    for (const auto& m : body) {
        std::string key = N(m.first);
        std::string refusal = Refusal(key);
        if (!refusal.empty()) return Error(403, refusal);
        if (!ValidValue(key, m.second))
            return Error(400, "Provided object does not match schema 'image': invalid value for '" + key + "'");
    }
    if (publicForbidden_ && TqJson::GetStringValue(body, "visibility") == "public")
        return Error(403, "You are not authorized to complete publicize_image action.");
    std::string id = TqJson::GetStringValue(body, "id");
    if (!id.empty() && images_.count(id)) return Error(409, "Image ID " + id + " already exists!");
    // AddLocked parses the body again; it was already validated above.
    id = AddLocked(req.body, false);
    Answer a = Shown(201, images_[id].image);
    // The Location is built from the request's own Host header and the prefix.
    a.WithHeader("Location", "http://" + req.Header("Host") + prefix_ + "/v2/images/" + id);
    a.WithHeader("OpenStack-image-store-ids", "fs");
    return a;
}

Answer FakeGlance::List(const RecordedRequest& req) {
    auto arguments = QueryArguments(req.query);
    std::size_t limit = defaultLimit_;
    std::string marker;
    std::string name;
    bool filterByName = false;
    std::vector<std::pair<std::string, std::string>> kept;  // every argument but the marker
    // The marker is kept out of `kept`, so the "first" and "next" links carry the other arguments.
    // If limit or name is repeated, the last one wins.
    for (const auto& a : arguments) {
        if (a.first == "marker") {
            marker = a.second;
            continue;
        }
        kept.push_back(a);
        if (a.first == "limit") {
            try {
                // stol reads leading digits ("10abc" gives 10). Text with no digits, or a negative
                // number, gets 400.
                long n = std::stol(a.second);
                if (n < 0) throw std::invalid_argument("negative");
                limit = static_cast<std::size_t>(n);
            } catch (const std::exception&) {
                return Error(400, "limit param must be an integer");
            }
        } else if (a.first == "name") {
            name = a.second;
            filterByName = true;
        }
    }
    // A larger page than api_limit_max is cut to it, and linked on as any full page.
    limit = std::min<std::size_t>(limit, 1000);
    // Newest first, as the service sorts by default.
    std::vector<const Stored*> all;
    for (const auto& e : images_)
        if (!e.second.deleted) all.push_back(&e.second);
    // Sequences are unique per image, so the order is total.
    std::sort(all.begin(), all.end(), [](const Stored* a, const Stored* b) { return a->sequence > b->sequence; });
    std::size_t start = 0;
    // The marker is looked up among all live images before the name filter. An unknown or deleted
    // marker gets 400; otherwise the page starts just after it.
    if (!marker.empty()) {
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const Stored* s) { return TqJson::GetStringValue(s->image, "id") == marker; });
        if (it == all.end()) return Error(400, "No image found with ID " + marker);
        start = static_cast<std::size_t>(it - all.begin()) + 1;
    }
    wmArray page;
    std::string last;
    // The limit counts only matches. Example: limit 2, images newest-first A(x), B(y), C(x), D(x),
    // name=x gives A and C, and the next link has marker=C, so the next page starts at D.
    for (std::size_t i = start; i < all.size() && page.size() < limit; ++i) {
        if (filterByName && TqJson::GetStringValue(all[i]->image, "name") != name) continue;
        page.push_back(all[i]->image);
        last = TqJson::GetStringValue(all[i]->image, "id");
    }
    wmObject body;
    std::string query = QueryString(kept);
    body[L"first"] = W("/v2/images" + (query.empty() ? "" : "?" + query));
    body[L"schema"] = W("/v2/schemas/images");
    // A full page always has a next link, even when nothing follows it.
    if (page.size() == limit && limit > 0) {
        auto next = kept;
        next.emplace_back("marker", last);
        body[L"next"] = W("/v2/images?" + QueryString(next));
    }
    body[L"images"] = std::move(page);
    return Answer::Json(200, TqJson::Serialize(body));
}

Answer FakeGlance::Show(const std::string& id) {
    auto it = images_.find(id);
    if (it == images_.end()) return Error(404, "No image found with ID " + id);
    Stored& s = it->second;
    // Example: SetPendingDeleteReads(id, 2) then DELETE; the next reads answer 200, 200, then 404,
    // and the third read erases the entry.
    if (s.deleted) {
        if (s.pendingDeleteReads <= 0) {
            images_.erase(it);
            return Error(404, "No image found with ID " + id);
        }
        --s.pendingDeleteReads;
        return Shown(200, s.image);
    }
    if (!s.statuses.empty()) {
        std::string status = s.statuses.front();
        if (s.statuses.size() > 1) s.statuses.erase(s.statuses.begin());
        // "active" goes through Activate so the data members are filled as well as the status.
        if (status == "active")
            Activate(s.image);
        else
            s.image[L"status"] = W(status);
    }
    return Shown(200, s.image);
}

Answer FakeGlance::Patch(const RecordedRequest& req, const std::string& id) {
    std::string type = req.Header("Content-Type");
    // The match is exact, so a Content-Type with a charset parameter gets 415.
    if (type != "application/openstack-images-v2.1-json-patch" &&
        type != "application/openstack-images-v2.0-json-patch") {
        Answer a =
            ErrorPage(415, "The request media type " + type + " is not supported by this server.\n<br /><br />\n");
        a.WithHeader("Accept-Patch",
                     "application/openstack-images-v2.0-json-patch, application/openstack-images-v2.1-json-patch");
        return a;
    }
    auto it = images_.find(id);
    if (it == images_.end() || it->second.deleted) return Error(404, "No image found with ID " + id);
    wmArray changes;
    // The body must be a JSON array of operations.
    if (!TqJson::Unserialize(req.body, changes)) return Error(400, "Malformed JSON in request body.");
    // All or nothing: work on a copy.
    wmObject image = it->second.image;
    for (const wmValue& change : changes) {
        if (change.type() != json_spirit::obj_type) return Error(400, "Operations must be JSON objects.");
        const wmObject& c = change.get_obj();
        std::string op = TqJson::GetStringValue(c, "op");
        std::string pointer = TqJson::GetStringValue(c, "path");
        if (op != "add" && op != "replace" && op != "remove")
            return Error(400, "Unable to find '" + op + "' in JSON Schema change");
        // At least one character must follow the leading '/'; "/" alone is refused.
        if (pointer.size() < 2 || pointer[0] != '/')
            return Error(400, "Pointer '" + pointer + "' does not start with '/'.");
        std::string key;
        // JSON pointer unescaping: "~0" becomes "~" and "~1" becomes "/", so "/a~1b" names the key
        // "a/b". A raw '/' after the first one means a nested path, which is refused.
        for (std::size_t i = 1; i < pointer.size(); ++i) {
            char ch = pointer[i];
            if (ch == '/') return Error(400, "Invalid JSON pointer for this resource: '" + pointer + "'");
            if (ch == '~') {
                if (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))
                    return Error(400,
                                 "Pointer '" + pointer + "' contains '~' not part of a recognized escape sequence.");
                key += pointer[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                key += ch;
            }
        }
        // This service version takes "stores" in a patch as a plain property
        // (which then claims a store for an image that may hold no data);
        // only a create refuses it.
        std::string refusal = key == "id" ? "Attribute 'id' is read-only." : key == "stores" ? "" : Refusal(key);
        if (!refusal.empty()) return Error(403, refusal);
        auto member = image.find(W(key));
        bool present = member != image.end();
        if (op == "remove") {
            if (!present) return Error(409, "Property " + key + " does not exist.");
            image.erase(member);
            continue;
        }
        const wmValue* value = TqJson::FindMember(c, "value");
        // The &quot; entities suit the HTML page, and they stay as they are in the JSON form.
        if (!value) return Error(400, "Operation &quot;" + op + "&quot; requires a member named &quot;value&quot;.");
        if (!ValidValue(key, *value))
            return Error(400, "Provided object does not match schema 'image': invalid value for '" + key + "'");
        // "add" on an existing member replaces it; "replace" needs the member to exist already.
        if (op == "replace" && !present) return Error(409, "Property " + key + " does not exist.");
        image[W(key)] = *value;
    }
    // Even an empty change list moves updated_at forward. This takes a sequence number, so the
    // next added image gets a later id and stamp.
    image[L"updated_at"] = W(Timestamp(nextSequence_++));
    it->second.image = std::move(image);
    return Shown(200, it->second.image);
}

Answer FakeGlance::Remove(const std::string& id) {
    auto it = images_.find(id);
    // A second DELETE of a lingering image gets 404, because it is already marked deleted.
    if (it == images_.end() || it->second.deleted) return Error(404, "Failed to find image " + id + " to delete");
    if (TqJson::GetBoolValue(it->second.image, "protected"))
        return Error(403, "Image " + id + " is protected and cannot be deleted.");
    // With reads still to show, the image stays as pending_delete for Show; otherwise it is erased
    // at once.
    if (it->second.pendingDeleteReads > 0) {
        it->second.deleted = true;
        it->second.image[L"status"] = W("pending_delete");
    } else {
        images_.erase(it);
    }
    // 204 with an empty body, but still an HTML content type.
    Answer a;
    a.status = 204;
    a.contentType = "text/html; charset=UTF-8";
    return a;
}

}  // namespace tqtest
