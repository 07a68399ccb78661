/*
 * Fakes a compute service on a TestServer: servers, flavors, key pairs, volume attachments,
 * metadata and availability zones are kept in memory and answered in the service's shapes, with
 * its own error bodies. The constructor routes every GET, POST, PUT and DELETE under the prefix to
 * Handle. Handle takes mu_, answers any injected failure first, strips the prefix and passes the
 * request to HandleGet, HandlePost or HandleDelete; PUT gets a 405. Public setters take mu_
 * themselves, while private helpers such as FindServer, Attach, Detach and SetStatusScript expect
 * the caller to hold it already. Scripted statuses and tasks, and the counters for lagging
 * deletes, attaches, detaches and faults, move forward only when one server is read through
 * GetServer, so a test's number of reads decides what it sees.
 */
#include "tests/support/fakeNova.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include "platform/fxString.h"
#include "platform/tqJson.h"

namespace tqtest {

namespace {

// Converts text to the wide form that wmObject member names and string values use.
std::wstring W(const std::string& text) { return FXString::ToWstring(text); }

// Throwing makes a malformed fixture fail test setup instead of storing an empty object; it parses
// both test-supplied JSON and the fake's own templates.
wmObject ParseObjectOrThrow(const std::string& json) {
    wmObject obj;
    if (!TqJson::Unserialize(json, obj)) throw std::invalid_argument("FakeNova: not a JSON object: " + json);
    return obj;
}

// Same as ParseObjectOrThrow but takes any JSON value, such as the "null" or array a test passes
// to SetServerMember or SetSecurityGroups.
wmValue ParseValueOrThrow(const std::string& json) {
    wmValue value;
    if (!TqJson::Unserialize(json, value)) throw std::invalid_argument("FakeNova: not JSON: " + json);
    return value;
}

// Callers treat an empty result as an absent value, which is why Launch pairs it with FindMember
// to tell an empty name from a missing one.
std::string Str(const wmObject& obj, const char* key) { return TqJson::GetStringValue(obj, key); }

// Wraps the value under a single member, e.g. Ok(200, "server", obj) answers {"server": obj}.
Answer Ok(int status, const std::string& key, const wmValue& value) {
    wmObject body;
    body[W(key)] = value;
    return Answer::Json(status, TqJson::Serialize(body));
}

// The server's list of attached volumes, made an array when it is not one.
wmArray& ListedVolumes(wmObject& server) {
    // operator[] creates the member when the server JSON lacks it, and a null or other non-array
    // value is replaced, so callers always get an array they can change.
    wmValue& volumes = server[L"os-extended-volumes:volumes_attached"];
    if (volumes.type() != json_spirit::array_type) volumes = wmArray();
    return volumes.get_array();
}

// Removes every listed entry whose "id" is the volume, and expects each entry to be an object.
void Unlist(wmObject& server, const std::string& volumeId) {
    wmArray& volumes = ListedVolumes(server);
    volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                 [&](const wmValue& v) { return Str(v.get_obj(), "id") == volumeId; }),
                  volumes.end());
}

// The service's error body: {kind: {"code": status, "message": message}}. The
// message often quotes a path segment, so it is escaped as JSON.
Answer Fault(int status, const char* kind, const std::string& message) {
    wmObject detail;
    detail[L"code"] = status;
    detail[L"message"] = W(message);
    wmObject body;
    // The kind is the outer member name, e.g. {"itemNotFound": {"code": 404, "message": ...}}.
    body[W(kind)] = detail;
    return Answer::Json(status, TqJson::Serialize(body));
}

// compare clamps the length at the end of text, so a text shorter than the prefix simply compares
// unequal.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

Answer BadRequest(const std::string& message) { return Fault(400, "badRequest", message); }

// Python quotes with ', or with " a text that holds a ' and no ".
std::string PythonQuoted(const std::string& text) {
    // Example: it's becomes "it's", while a text holding both ' and " keeps ' as the quote and
    // escapes the ' inside it.
    const char quote = text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        // Only the backslash and the chosen quote are escaped; the other quote character is left
        // as it is.
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if ((c >= 0 && c < 0x20) || c == 0x7f) {
            // Example: the byte 0x01 is written as \x01.
            out += FXString::Format("\\x%02x", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    return out + quote;
}

// Python's repr of a value in JSON text, as the service quotes a body its
// schema refused: members in the order they were sent, strings quoted as
// Python quotes them, true, false and null as True, False and None, numbers
// as sent. The text is JSON the service has read.
class PythonRepr {
public:
    // Keeps only a reference to the JSON text, so that text must outlive the object;
    // RefusedBySchema passes its body parameter, which lives for the whole call.
    explicit PythonRepr(const std::string& json) : s_(json) {}

    // The repr of the value of the outer object's member `key`.
    std::string OfMember(const std::string& key) {
        // Reads member by member and runs Value even on unwanted members, so the position moves
        // past each one; answers empty when the text is not an object or has no such member.
        Blanks();
        if (!Take('{')) return std::string();
        // The comma operator skips blanks first, then the loop goes on while another member name
        // (a quote) comes next.
        while (Blanks(), i_ < s_.size() && s_[i_] == '"') {
            const std::string name = Decoded();
            Blanks();
            Take(':');
            std::string value = Value();
            if (name == key) return value;
            Blanks();
            Take(',');
        }
        return std::string();
    }

private:
    void Blanks() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Callers ignore a false result for ':' and ',', since the text is JSON the service has
    // already read.
    bool Take(char c) {
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }

    std::string Value() {
        Blanks();
        if (i_ >= s_.size()) return std::string();
        const char c = s_[i_];
        if (c == '{' || c == '[') return Container(c, c == '{' ? '}' : ']');
        if (c == '"') return PythonQuoted(Decoded());
        // Example: true becomes True, null becomes None.
        for (const auto& literal :
             {std::make_pair("true", "True"), std::make_pair("false", "False"), std::make_pair("null", "None")}) {
            const std::size_t length = std::char_traits<char>::length(literal.first);
            if (s_.compare(i_, length, literal.first) == 0) {
                i_ += length;
                return literal.second;
            }
        }
        // Numbers are copied as written, e.g. 2.50 stays 2.50.
        const std::size_t start = i_;
        while (i_ < s_.size() && std::strchr("+-.0123456789eE", s_[i_]) && s_[i_] != '\0') ++i_;
        return s_.substr(start, i_ - start);
    }

    // Rebuilds an array or object with the ", " and ": " separators that Python prints, e.g.
    // {"a":[1,true]} becomes {'a': [1, True]}. The loop condition skips blanks and stops at the
    // end or once the closing bracket is consumed.
    std::string Container(char open, char close) {
        ++i_;
        std::string out(1, open);
        for (bool first = true; Blanks(), i_ < s_.size() && !Take(close); first = false) {
            if (!first) {
                Take(',');
                out += ", ";
                Blanks();
            }
            if (open == '{') {
                out += PythonQuoted(Decoded());
                Blanks();
                Take(':');
                out += ": ";
            }
            out += Value();
        }
        return out + close;
    }

    // The text of the JSON string at the read position, as UTF-8.
    std::string Decoded() {
        std::string out;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            // An ordinary character, or a backslash at the very end of the text, is copied as it
            // is.
            if (s_[i_] != '\\' || i_ + 1 >= s_.size()) {
                out += s_[i_++];
                continue;
            }
            const char e = s_[i_ + 1];
            i_ += 2;
            switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned long code = std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16);
                    i_ += 4;
                    if (code >= 0xD800 && code < 0xDC00 && s_.compare(i_, 2, "\\u") == 0) {
                        code = 0x10000 + ((code - 0xD800) << 10) +
                               (std::strtoul(s_.substr(i_ + 2, 4).c_str(), nullptr, 16) - 0xDC00);
                        i_ += 6;
                    }
                    out += FXString::ToString(std::wstring(1, static_cast<wchar_t>(code)));
                    break;
                }
                default: out += e;
            }
        }
        ++i_;
        return out;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

// The prefix is regex-escaped and followed by "/.*", so only paths below the prefix reach Handle.
// The routes capture this, so the fake must outlive the requests sent to the server.
FakeNova::FakeNova(TestServer& server, std::string prefix) : server_(server), prefix_(std::move(prefix)) {
    std::string pattern = RegexEscape(prefix_) + "/.*";
    for (const char* method : {"GET", "POST", "PUT", "DELETE"})
        server_.Route(method, pattern, [this](const RecordedRequest& req) { return Handle(req); });
}

// Builds a full ACTIVE server with the id placed in its instance name, id and self link. Name and
// id are spliced in unescaped, so they must hold no quote or backslash.
std::string FakeNova::ServerJson(const std::string& id, const std::string& name) {
    return R"({"OS-DCF:diskConfig":"AUTO","OS-EXT-AZ:availability_zone":"nova","OS-EXT-SRV-ATTR:host":"compute-1",)"
           R"("OS-EXT-SRV-ATTR:hypervisor_hostname":"compute-1.example","OS-EXT-SRV-ATTR:instance_name":"instance-)" +
           id +
           R"(","OS-EXT-STS:power_state":1,"OS-EXT-STS:task_state":null,"OS-EXT-STS:vm_state":"active",)"
           R"("OS-SRV-USG:launched_at":"2026-01-05T10:00:00.000000","OS-SRV-USG:terminated_at":null,)"
           R"("accessIPv4":"","accessIPv6":"","addresses":{"private":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:01",)"
           R"("OS-EXT-IPS:type":"fixed","addr":"10.0.0.5","version":4}]},"config_drive":"",)"
           R"("created":"2026-01-05T09:59:00Z","flavor":{"id":"1","links":[{"href":"http://compute.example/flavors/1",)"
           R"("rel":"bookmark"}]},"hostId":"2f3c3b6e","id":")" +
           id +
           R"(","image":{"id":"img-1","links":[{"href":"http://compute.example/images/img-1","rel":"bookmark"}]},)"
           R"("key_name":null,"links":[{"href":"http://compute.example/v2.1/servers/)" +
           id + R"(","rel":"self"}],"metadata":{},"name":")" + name +
           R"(","os-extended-volumes:volumes_attached":[],"progress":0,"security_groups":[{"name":"default"}],)"
           R"("status":"ACTIVE","tenant_id":"project-1","updated":"2026-01-05T10:00:00Z","user_id":"user-1"})";
}

// A public flavor template; like ServerJson, it splices id and name in as raw JSON text.
std::string FakeNova::FlavorJson(const std::string& id, const std::string& name) {
    return R"({"OS-FLV-DISABLED:disabled":false,"OS-FLV-EXT-DATA:ephemeral":0,"disk":20,"id":")" + id +
           R"(","links":[{"href":"http://compute.example/v2.1/flavors/)" + id +
           R"(","rel":"self"},{"href":"http://compute.example/flavors/)" + id + R"(","rel":"bookmark"}],"name":")" +
           name + R"(","os-flavor-access:is_public":true,"ram":2048,"rxtx_factor":1.0,"swap":"","vcpus":2})";
}

// The key pair's name is placed in its name and public key, and userId in user_id.
std::string FakeNova::KeyPairJson(const std::string& name, const std::string& userId) {
    return R"({"created_at":"2026-01-01T00:00:00.000000","deleted":false,"deleted_at":null,)"
           R"("fingerprint":"7e:eb:ab:24:ba:d1:e1:88:ae:9a:fb:66:53:df:d3:bd","id":1,"name":")" +
           name + R"(","public_key":"ssh-rsa AAAAB3NzaC1yc2E )" + name + R"(","updated_at":null,"user_id":")" + userId +
           R"("})";
}

Answer FakeNova::NotFound(const std::string& message) { return Fault(404, "itemNotFound", message); }

// A key keeps the place it was first given, so replacing an existing item does not move it in the
// lists.
void FakeNova::Collection::Put(const std::string& key, wmObject obj) {
    if (!items.count(key)) order.push_back(key);
    items[key] = std::move(obj);
}

// Removes the key from both the map and the order; the removal from the order is linear.
void FakeNova::Collection::Erase(const std::string& key) {
    items.erase(key);
    order.erase(std::remove(order.begin(), order.end(), key), order.end());
}

// Parsing happens before locking, so a bad fixture throws without holding mu_.
void FakeNova::AddTo(Collection& collection, const char* keyMember, const std::string& json) {
    wmObject obj = ParseObjectOrThrow(json);
    std::string key = Str(obj, keyMember);
    std::lock_guard<std::mutex> lock(mu_);
    collection.Put(key, std::move(obj));
}

// Servers and flavors are keyed by "id" and key pairs by "name", as the API paths address them.
void FakeNova::AddServer(const std::string& serverJson) { AddTo(servers_, "id", serverJson); }
void FakeNova::AddFlavor(const std::string& flavorJson) { AddTo(flavors_, "id", flavorJson); }
void FakeNova::AddKeyPair(const std::string& keyPairJson) { AddTo(keyPairs_, "name", keyPairJson); }

// Drops the server at once, unlike an API DELETE, which lingers for deleteLinger_ reads.
void FakeNova::RemoveServer(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    servers_.Erase(id);
}

bool FakeNova::HasServer(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    return servers_.items.count(id) != 0;
}

// Answers empty when there is no such server.
std::string FakeNova::Server(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    const wmObject* server = FindServer(id);
    return server ? TqJson::Serialize(*server) : std::string();
}

// Replaces one member with parsed JSON, e.g. key "status" with valueJson "\"ERROR\""; throws for
// an unknown server.
void FakeNova::SetServerMember(const std::string& id, const std::string& key, const std::string& valueJson) {
    wmValue value = ParseValueOrThrow(valueJson);
    std::lock_guard<std::mutex> lock(mu_);
    wmObject* server = FindServer(id);
    if (!server) throw std::invalid_argument("FakeNova: no server " + id);
    (*server)[W(key)] = value;
}

// Answers the member as serialized JSON (a string keeps its quotes), or empty when the server or
// member is missing.
std::string FakeNova::ServerMember(const std::string& id, const std::string& key) const {
    std::lock_guard<std::mutex> lock(mu_);
    const wmObject* server = FindServer(id);
    if (!server) return std::string();
    const wmValue* value = TqJson::FindMember(*server, key);
    return value ? TqJson::Serialize(*value) : std::string();
}

// The flavor need not exist yet; the extra_specs GET is the one that checks for it.
void FakeNova::SetExtraSpecs(const std::string& flavorId, const std::string& extraSpecsJson) {
    wmObject specs = ParseObjectOrThrow(extraSpecsJson);
    std::lock_guard<std::mutex> lock(mu_);
    extraSpecs_[flavorId] = std::move(specs);
}

void FakeNova::SetZones(const std::vector<std::string>& zoneNames) {
    std::lock_guard<std::mutex> lock(mu_);
    zones_ = zoneNames;
}

// Skips the state check, the device naming and the attach lag that the API POST applies.
void FakeNova::AddAttachment(const std::string& serverId, const std::string& volumeId, const std::string& device) {
    std::lock_guard<std::mutex> lock(mu_);
    wmObject* server = FindServer(serverId);
    if (!server) throw std::invalid_argument("FakeNova: no server " + serverId);
    Attach(*server, volumeId, device);
}

// Records the attachment and also lists {"id": volumeId} in the server's volumes_attached, so both
// views agree. Attaching the same volume twice adds two entries.
wmObject FakeNova::Attach(wmObject& server, const std::string& volumeId, const std::string& device) {
    const std::string serverId = Str(server, "id");
    // At this microversion an attachment's id is its volume's id.
    wmObject attachment;
    attachment[L"device"] = W(device);
    attachment[L"id"] = W(volumeId);
    attachment[L"serverId"] = W(serverId);
    attachment[L"volumeId"] = W(volumeId);
    attachments_[serverId].push_back(attachment);
    wmObject listed;
    listed[L"id"] = W(volumeId);
    ListedVolumes(server).push_back(listed);
    return attachment;
}

// Removes every attachment of the volume and unlists it from the server if the server still
// exists; operator[] creates an empty list for an unknown server id.
void FakeNova::Detach(const std::string& serverId, const std::string& volumeId) {
    auto& list = attachments_[serverId];
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const wmObject& a) { return Str(a, "volumeId") == volumeId; }),
        list.end());
    if (wmObject* server = FindServer(serverId)) Unlist(*server, volumeId);
}

void FakeNova::SetSecurityGroups(const std::string& serverId, const std::string& groupsArrayJson) {
    wmValue groups = ParseValueOrThrow(groupsArrayJson);
    std::lock_guard<std::mutex> lock(mu_);
    securityGroups_[serverId] = groups.get_array();
}

// The locking entry point; SetStatusScript itself expects mu_ to be held.
void FakeNova::ScriptStatus(const std::string& id, std::vector<std::string> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    SetStatusScript(id, statuses);
}

void FakeNova::SetStatusScript(const std::string& id, const std::vector<std::string>& statuses) {
    statusScripts_[id] = std::deque<std::string>(statuses.begin(), statuses.end());
}

// Consumed by the next launch only: Launch clears it right after use.
void FakeNova::SetNextServerId(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    nextServerId_ = id;
}

// The schema check reports these names as unexpected even when kKnown lists them.
void FakeNova::SetUnknownServerMembers(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(mu_);
    unknownServerMembers_ = std::set<std::string>(names.begin(), names.end());
}

// Copied into the status script of each server launched afterwards.
void FakeNova::SetLaunchStatuses(std::vector<std::string> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    launchStatuses_ = std::move(statuses);
}

// Copied into the server's task script by each createImage action.
void FakeNova::SetSnapshotTasks(std::vector<std::string> tasks) {
    std::lock_guard<std::mutex> lock(mu_);
    snapshotTasks_ = std::move(tasks);
}

// Keyed by action name ("os-stop" or "os-start"); becomes the server's status script when that
// action is accepted.
void FakeNova::SetActionStatuses(const std::string& action, std::vector<std::string> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    actionStatuses_[action] = std::move(statuses);
}

void FakeNova::SetErrorFault(const std::string& message, int code) {
    std::lock_guard<std::mutex> lock(mu_);
    errorFault_ = {message, code};
}

// The number of reads of a server in ERROR that go by before its fault shows. With 2, reads one
// and two show no fault and read three does.
void FakeNova::SetFaultLag(int reads) {
    std::lock_guard<std::mutex> lock(mu_);
    faultLag_ = reads;
}

// With n, the first n reads after a DELETE show task_state "deleting" and the next read answers
// 404 and removes the server; with 0, the first read after the DELETE is already 404.
void FakeNova::SetDeleteLinger(int reads) {
    std::lock_guard<std::mutex> lock(mu_);
    deleteLinger_ = reads;
}

// With n, a newly attached volume is missing from the server's volumes_attached for n reads of the
// server; the attachment list shows it at once.
void FakeNova::SetAttachLag(int reads) {
    std::lock_guard<std::mutex> lock(mu_);
    attachLag_ = reads;
}

// With n, a detached volume stays attached for n reads of the server and is detached on the next
// read; with 0 or less, DELETE detaches it at once.
void FakeNova::SetDetachLag(int reads) {
    std::lock_guard<std::mutex> lock(mu_);
    detachLag_ = reads;
}

// Pairs of (address, fixed_address) in the order addFloatingIp actions came in.
std::vector<std::pair<std::string, std::string>> FakeNova::FloatingIps(const std::string& serverId) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = floatingIps_.find(serverId);
    return it == floatingIps_.end() ? std::vector<std::pair<std::string, std::string>>() : it->second;
}

// Works like the status script; an empty entry shows task_state as null.
void FakeNova::ScriptTask(const std::string& id, std::vector<std::string> tasks) {
    std::lock_guard<std::mutex> lock(mu_);
    taskScripts_[id] = std::deque<std::string>(tasks.begin(), tasks.end());
}

// Failures are queued per method and full path and used in order. A failure first lets `passes`
// requests through, then answers `times` requests. With passes 1 and times 2: request one is
// answered as usual, requests two and three get the answer, and request four goes to the next
// queued failure or is answered normally.
void FakeNova::Fail(const std::string& method, const std::string& path, Answer answer, int times, int passes) {
    std::lock_guard<std::mutex> lock(mu_);
    failures_[{method, prefix_ + path}].push_back(Failure{std::move(answer), times, passes});
}

// These answers are kept by the TestServer under the full path, not in the fake's own failure
// queue.
void FakeNova::Script(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    server_.Script(method, prefix_ + path, std::move(answers));
}

std::vector<RecordedRequest> FakeNova::Requests(const std::string& method, const std::string& path) const {
    return server_.RequestsTo(method, prefix_ + path);
}

// Neither overload locks; callers hold mu_.
wmObject* FakeNova::FindServer(const std::string& id) {
    auto it = servers_.items.find(id);
    return it == servers_.items.end() ? nullptr : &it->second;
}

const wmObject* FakeNova::FindServer(const std::string& id) const {
    auto it = servers_.items.find(id);
    return it == servers_.items.end() ? nullptr : &it->second;
}

Answer FakeNova::Handle(const RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    auto failure = failures_.find({req.method, req.path});
    // The postfix decrement counts each request against the front failure's passes; it fails the
    // request only once passes has gone below one.
    if (failure != failures_.end() && !failure->second.empty() && failure->second.front().passes-- <= 0) {
        Failure& next = failure->second.front();
        Answer answer = next.answer;
        // The entry stays in the map with an empty queue, which the empty() check above allows
        // for.
        if (--next.remaining <= 0) failure->second.pop_front();
        return answer;
    }
    // The route pattern guarantees the path starts with the prefix.
    std::string path = req.path.substr(prefix_.size());
    if (req.method == "GET") return HandleGet(path, req);
    if (req.method == "POST") return HandlePost(path, req.body);
    if (req.method == "DELETE") return HandleDelete(path);
    return Answer::Json(405, R"({"badMethod":{"code":405,"message":"Not implemented by the fake"}})");
}

// "/servers/detail" is tested before kServer, which would otherwise take "detail" as a server id.
// regex_match needs the whole path to match, and [^/]+ cannot cross a slash.
Answer FakeNova::HandleGet(const std::string& path, const RecordedRequest& req) {
    static const std::regex kAttachment(R"(/servers/([^/]+)/os-volume_attachments/(.+))");
    static const std::regex kAttachments(R"(/servers/([^/]+)/os-volume_attachments)");
    static const std::regex kGroups(R"(/servers/([^/]+)/os-security-groups)");
    static const std::regex kServer(R"(/servers/([^/]+))");
    static const std::regex kExtraSpecs(R"(/flavors/([^/]+)/os-extra_specs)");
    static const std::regex kFlavor(R"(/flavors/([^/]+))");
    std::smatch m;
    if (path == "/servers/detail") return ListServers(req);
    if (std::regex_match(path, m, kAttachment)) {
        // operator[] gives an unknown server an empty list, so its attachment answers "not
        // attached" instead of "instance not found".
        for (const wmObject& a : attachments_[m[1]])
            if (Str(a, "id") == m[2].str()) return Ok(200, "volumeAttachment", a);
        return NotFound("volume " + m[2].str() + " is not attached to instance " + m[1].str() + ".");
    }
    if (std::regex_match(path, m, kAttachments)) {
        if (!FindServer(m[1])) return NotFound("Instance " + m[1].str() + " could not be found.");
        const auto& list = attachments_[m[1]];
        return Ok(200, "volumeAttachments", wmArray(list.begin(), list.end()));
    }
    if (std::regex_match(path, m, kGroups)) {
        if (!FindServer(m[1])) return NotFound("Instance " + m[1].str() + " could not be found.");
        // A server whose groups were never set gets an empty array from operator[].
        return Ok(200, "security_groups", securityGroups_[m[1]]);
    }
    if (std::regex_match(path, m, kServer)) return GetServer(m[1]);
    if (path == "/flavors/detail") {
        wmArray list;
        for (const std::string& id : flavors_.order) list.push_back(flavors_.items[id]);
        return Paged("flavors", list, req);
    }
    if (std::regex_match(path, m, kExtraSpecs)) {
        if (!flavors_.items.count(m[1])) return NotFound("Flavor " + m[1].str() + " could not be found.");
        return Ok(200, "extra_specs", extraSpecs_[m[1]]);
    }
    if (std::regex_match(path, m, kFlavor)) {
        auto it = flavors_.items.find(m[1]);
        if (it == flavors_.items.end()) return NotFound("Flavor " + m[1].str() + " could not be found.");
        return Ok(200, "flavor", it->second);
    }
    if (path == "/os-keypairs") {
        wmArray list;
        for (const std::string& name : keyPairs_.order) {
            const wmObject& full = keyPairs_.items[name];
            wmObject entry;
            // at() requires each stored key pair to carry all three members; the list shows only
            // these three.
            for (const char* key : {"fingerprint", "name", "public_key"}) entry[W(key)] = full.at(W(key));
            wmObject wrapped;
            wrapped[L"keypair"] = entry;
            list.push_back(wrapped);
        }
        return Ok(200, "keypairs", list);
    }
    if (StartsWith(path, "/os-keypairs/")) {
        // The rest of the path is the name, slashes included.
        std::string name = path.substr(std::string("/os-keypairs/").size());
        auto it = keyPairs_.items.find(name);
        if (it == keyPairs_.items.end()) return NotFound("Keypair " + name + " not found for user");
        return Ok(200, "keypair", it->second);
    }
    if (path == "/os-availability-zone") {
        wmArray list;
        for (const std::string& zone : zones_) {
            wmObject state;
            state[L"available"] = true;
            wmObject entry;
            // hosts is null and every zone is shown as available.
            entry[L"hosts"] = wmValue();
            entry[L"zoneName"] = W(zone);
            entry[L"zoneState"] = state;
            list.push_back(entry);
        }
        return Ok(200, "availabilityZoneInfo", list);
    }
    return NotFound("The resource could not be found.");
}

// Each read does these steps in order: the delete linger, pending detaches, the status script, the
// ERROR fault, the task script, and then hiding lagging attaches in a copy. Each countdown moves
// one step per read.
Answer FakeNova::GetServer(const std::string& id) {
    wmObject* server = FindServer(id);
    if (!server) return NotFound("Instance " + id + " could not be found.");
    auto deleting = deleting_.find(id);
    if (deleting != deleting_.end()) {
        // Trace with linger 1: read one turns 1 into 0 and shows "deleting"; read two finds 0,
        // removes the server and answers 404.
        if (deleting->second-- <= 0) {
            deleting_.erase(deleting);
            servers_.Erase(id);
            return NotFound("Instance " + id + " could not be found.");
        }
        (*server)[L"OS-EXT-STS:task_state"] = W("deleting");
    }
    // The lagging attaches and detaches of this server, one read nearer their end.
    for (auto it = detaching_.lower_bound({id, ""}); it != detaching_.end() && it->first.first == id;) {
        if (it->second-- > 0) {
            ++it;
            continue;
        }
        Detach(id, it->first.second);
        it = detaching_.erase(it);
    }
    // The front status shows on each read and the last one is kept. With {"BUILD","ACTIVE"}: read
    // one shows BUILD, then every later read shows ACTIVE. An empty script leaves the status as
    // stored.
    auto status = statusScripts_.find(id);
    if (status != statusScripts_.end() && !status->second.empty()) {
        (*server)[L"status"] = W(status->second.front());
        if (status->second.size() > 1) status->second.pop_front();
    }
    // A server in ERROR shows the service's reason for it.
    if (Str(*server, "status") == "ERROR" && !TqJson::FindMember(*server, "fault") &&
        faultPending_.emplace(id, faultLag_).first->second-- <= 0) {
        wmObject fault;
        fault[L"code"] = errorFault_.second;
        fault[L"created"] = W("2026-01-05T10:00:01Z");
        fault[L"message"] = W(errorFault_.first);
        (*server)[L"fault"] = fault;
    }
    // Task scripts advance like status scripts, one entry per read with the last one kept.
    auto task = taskScripts_.find(id);
    if (task != taskScripts_.end() && !task->second.empty()) {
        const std::string& next = task->second.front();
        (*server)[L"OS-EXT-STS:task_state"] = next.empty() ? wmValue() : wmValue(W(next));
        if (task->second.size() > 1) task->second.pop_front();
    }
    // The copy lets lagging volumes be hidden from this answer while they stay in the stored
    // server and in attachments_.
    wmObject shown = *server;
    // Trace with lag 1: read one turns 1 into 0 and hides the volume; read two finds 0 and drops
    // the entry, so the volume shows.
    for (auto it = attaching_.lower_bound({id, ""}); it != attaching_.end() && it->first.first == id;) {
        if (it->second-- <= 0) {
            it = attaching_.erase(it);
            continue;
        }
        Unlist(shown, it->first.second);
        ++it;
    }
    return Ok(200, "server", shown);
}

// Lists show stored state only: they advance no scripts or countdowns, and servers that are
// lingering after a DELETE are still listed. A repeated query argument keeps its last value.
Answer FakeNova::ListServers(const RecordedRequest& req) {
    std::map<std::string, std::string> args;
    for (auto& [key, value] : QueryArguments(req.query)) args[key] = value;
    auto name = args.find("name");
    // The name filter is a regular expression that the database searches in
    // the name; one it cannot compile fails the request.
    std::regex filter;
    try {
        if (name != args.end()) filter = std::regex(name->second);
    } catch (const std::regex_error&) {
        return Fault(500, "computeFault",
                     "Unexpected API Error. Please report this at http://bugs.launchpad.net/nova/ and attach the "
                     "Nova API log if possible.");
    }
    wmArray list;
    for (const std::string& id : servers_.order) {
        const wmObject& server = servers_.items[id];
        if (name != args.end() && !std::regex_search(Str(server, "name"), filter)) continue;
        list.push_back(server);
    }
    return Paged("servers", list, req);
}

// Cuts pages by each item's "id"; a marker that names no item answers 400 quoting that marker.
Answer FakeNova::Paged(const std::string& key, const wmArray& list, const RecordedRequest& req) const {
    ListPaging::Page page;
    if (!paging_.Cut(list, "id", req, page)) return BadRequest("marker [" + page.marker + "] not found");
    return ListPaging::Answer200(key, page);
}

void FakeNova::SetPaging(std::size_t limit, const std::string& linkBase) {
    std::lock_guard<std::mutex> lock(mu_);
    paging_.Set(limit, linkBase);
}

namespace {

Answer Conflict(const std::string& message) { return Fault(409, "conflictingRequest", message); }

// The service's 409 for an action that the server's state does not allow:
// its vm_state (behind the status shown) is not one of `statuses`, or a task
// runs. Nothing when the action may go on. A status the fake cannot place
// (one the service never shows, as a test may script) is not judged.
std::optional<Answer> InvalidState(const wmObject& server, const std::string& id, const char* action,
                                   std::initializer_list<const char*> statuses) {
    static const std::map<std::string, std::string> kVmStates = {
        {"ACTIVE", "active"},   {"BUILD", "building"},        {"SHUTOFF", "stopped"},
        {"PAUSED", "paused"},   {"SUSPENDED", "suspended"},   {"ERROR", "error"},
        {"SHELVED", "shelved"}, {"VERIFY_RESIZE", "resized"}, {"SHELVED_OFFLOADED", "shelved_offloaded"}};
    const std::string status = Str(server, "status");
    const std::string task = Str(server, "OS-EXT-STS:task_state");
    auto vmState = kVmStates.find(status);
    const std::string prefix = "Cannot '" + std::string(action) + "' instance " + id + " while it is in ";
    if (vmState != kVmStates.end() &&
        std::none_of(statuses.begin(), statuses.end(), [&](const char* s) { return status == s; }))
        return Conflict(prefix + "vm_state " + vmState->second);
    // An allowed state still fails while any task_state is set, e.g. during a scripted snapshot.
    if (!task.empty()) return Conflict(prefix + "task_state " + task);
    return std::nullopt;
}

// The last segment of a link, or the text itself: the service takes both.
std::string IdOfReference(const std::string& ref) { return ref.substr(ref.find_last_of('/') + 1); }

}  // namespace

// Launches and actions parse their own bodies, so their errors are their own; other paths parse
// here first.
Answer FakeNova::HandlePost(const std::string& path, const std::string& body) {
    static const std::regex kAction(R"(/servers/([^/]+)/action)");
    static const std::regex kMetadata(R"(/servers/([^/]+)/metadata)");
    static const std::regex kAttachments(R"(/servers/([^/]+)/os-volume_attachments)");
    std::smatch m;
    if (path == "/servers") return Launch(body, false);
    if (path == "/os-volumes_boot") return Launch(body, true);
    if (std::regex_match(path, m, kAction)) return Action(m[1], body);
    wmObject request;
    if (!TqJson::Unserialize(body, request)) return BadRequest("Malformed request body");
    if (std::regex_match(path, m, kMetadata)) {
        wmObject* server = FindServer(m[1]);
        if (!server) return NotFound("Instance " + m[1].str() + " could not be found.");
        const wmObject* items = TqJson::FindObject(request, "metadata");
        if (!items) return BadRequest("Invalid input for field/attribute metadata.");
        // Merges: sent keys overwrite existing ones, others are kept, and the answer is the whole
        // metadata.
        wmValue& metadata = (*server)[L"metadata"];
        if (metadata.type() != json_spirit::obj_type) metadata = wmObject();
        for (const auto& item : *items) metadata.get_obj()[item.first] = item.second;
        return Ok(200, "metadata", metadata);
    }
    if (std::regex_match(path, m, kAttachments)) {
        wmObject* server = FindServer(m[1]);
        if (!server) return NotFound("Instance " + m[1].str() + " could not be found.");
        const wmObject* inner = TqJson::FindObject(request, "volumeAttachment");
        std::string volumeId = inner ? Str(*inner, "volumeId") : std::string();
        if (volumeId.empty()) return BadRequest("Invalid input for field/attribute volumeAttachment.");
        if (auto refused =
                InvalidState(*server, m[1], "attach_volume",
                             {"ACTIVE", "PAUSED", "SHUTOFF", "VERIFY_RESIZE", "SHELVED", "SHELVED_OFFLOADED"}))
            return *refused;
        // Devices follow the count of existing attachments: a server with none gets /dev/vdb, and
        // a volume-booted server with its boot volume at /dev/vda gets /dev/vdc first.
        std::string device = "/dev/vd";
        device += static_cast<char>('b' + attachments_[m[1]].size());
        wmObject attachment = Attach(*server, volumeId, device);
        // Only a positive lag hides the new volume from later server reads.
        if (attachLag_ > 0) attaching_[{m[1], volumeId}] = attachLag_;
        return Ok(200, "volumeAttachment", attachment);
    }
    return NotFound("The resource could not be found.");
}

// The schema check of a launch body at the base microversion: the members
// it requires and the only ones it knows. Its refusal quotes the server as
// the service read it, secrets and all.
std::optional<Answer> FakeNova::RefusedBySchema(const std::string& body, const wmObject& server) const {
    static const std::set<std::string> kKnown = {"OS-DCF:diskConfig",
                                                 "accessIPv4",
                                                 "accessIPv6",
                                                 "adminPass",
                                                 "availability_zone",
                                                 "block_device_mapping",
                                                 "block_device_mapping_v2",
                                                 "config_drive",
                                                 "flavorRef",
                                                 "imageRef",
                                                 "key_name",
                                                 "max_count",
                                                 "metadata",
                                                 "min_count",
                                                 "name",
                                                 "networks",
                                                 "personality",
                                                 "return_reservation_id",
                                                 "security_groups",
                                                 "user_data"};
    auto refusal = [&](const std::string& why) {
        return BadRequest("Invalid input for field/attribute server. Value: " + PythonRepr(body).OfMember("server") +
                          ". " + why);
    };
    for (const char* required : {"name", "flavorRef"})
        if (!TqJson::FindMember(server, required))
            return refusal("'" + std::string(required) + "' is a required property");
    std::vector<std::string> unexpected;
    for (const auto& member : server) {
        const std::string key = FXString::ToString(member.first);
        // unknownServerMembers_ lets a test refuse a member that kKnown lists.
        if (!kKnown.count(key) || unknownServerMembers_.count(key)) unexpected.push_back(key);
    }
    if (unexpected.empty()) return std::nullopt;
    std::sort(unexpected.begin(), unexpected.end());
    std::string names;
    for (const std::string& key : unexpected) names += (names.empty() ? "" : ", ") + PythonQuoted(key);
    return refusal("Additional properties are not allowed (" + names + (unexpected.size() == 1 ? " was" : " were") +
                   " unexpected)");
}

// The checks run in this order: body JSON, the server object, an empty name, an empty availability
// zone, the schema, the flavor, image or mappings, the key pair. A missing name reaches the schema
// message, while an empty one gets the shorter message first.
Answer FakeNova::Launch(const std::string& body, bool fromVolume) {
    wmObject request;
    if (!TqJson::Unserialize(body, request)) return BadRequest("Malformed request body");
    const wmObject* in = TqJson::FindObject(request, "server");
    if (!in) return BadRequest("Invalid input for field/attribute server.");
    const std::string name = Str(*in, "name");
    if (TqJson::FindMember(*in, "name") && name.empty()) return BadRequest("Invalid input for field/attribute name.");
    if (TqJson::FindMember(*in, "availability_zone") && Str(*in, "availability_zone").empty())
        return BadRequest("Invalid input for field/attribute availability_zone. Value: . '' is too short");
    if (auto refused = RefusedBySchema(body, *in)) return *refused;
    const std::string flavorId = IdOfReference(Str(*in, "flavorRef"));
    if (flavorId.empty()) return BadRequest("Invalid input for field/attribute flavorRef.");
    // The flavor must have been added before the launch.
    if (!flavors_.items.count(flavorId)) return BadRequest("Flavor " + flavorId + " could not be found.");
    const std::string imageRef = Str(*in, "imageRef");
    const wmArray* mappings = TqJson::FindArray(*in, "block_device_mapping_v2");
    // A launch may leave out imageRef when it sends block_device_mapping_v2, on either path.
    if (imageRef.empty() && !mappings) return BadRequest("Missing imageRef attribute");
    const std::string keyName = Str(*in, "key_name");
    if (!keyName.empty() && !keyPairs_.items.count(keyName)) return BadRequest("Invalid key_name provided.");

    // Generated ids run "new-1", "new-2", ...; the counter moves only when no id was set.
    const std::string id = nextServerId_.empty() ? "new-" + std::to_string(++launched_) : nextServerId_;
    nextServerId_.clear();
    // The template starts ACTIVE, while vm_state becomes "building" below; the status changes only
    // through the launch status script.
    wmObject server = ParseObjectOrThrow(ServerJson(id, name));
    server[L"flavor"] =
        ParseValueOrThrow(R"({"id":")" + flavorId + R"(","links":[{"href":"http://compute.example/flavors/)" +
                          flavorId + R"(","rel":"bookmark"}]})");
    // A launch without an image shows image as an empty string.
    server[L"image"] = imageRef.empty() ? wmValue(std::wstring())
                                        : ParseValueOrThrow(R"({"id":")" + imageRef +
                                                            R"(","links":[{"href":"http://compute.example/images/)" +
                                                            imageRef + R"(","rel":"bookmark"}]})");
    server[L"key_name"] = keyName.empty() ? wmValue() : wmValue(W(keyName));
    server[L"OS-EXT-AZ:availability_zone"] =
        W(TqJson::FindMember(*in, "availability_zone") ? Str(*in, "availability_zone") : "nova");
    if (const wmObject* metadata = TqJson::FindObject(*in, "metadata")) server[L"metadata"] = *metadata;
    if (const wmValue* disk = TqJson::FindMember(*in, "OS-DCF:diskConfig")) server[L"OS-DCF:diskConfig"] = *disk;
    server[L"OS-EXT-STS:vm_state"] = W("building");
    server[L"os-extended-volumes:volumes_attached"] = wmArray();
    servers_.Put(id, server);
    // Only /os-volumes_boot attaches the mappings, each uuid at /dev/vda; a /servers launch with
    // mappings attaches nothing.
    if (fromVolume && mappings)
        for (const wmValue& mapping : *mappings) Attach(servers_.items[id], Str(mapping.get_obj(), "uuid"), "/dev/vda");
    // An empty launch script is stored empty, and GetServer then leaves the template's ACTIVE in
    // place.
    SetStatusScript(id, launchStatuses_);

    std::string adminPass = Str(*in, "adminPass");
    // A missing or empty adminPass is generated from the id.
    if (adminPass.empty()) adminPass = "Gen3rated-" + id;
    wmObject answer =
        ParseObjectOrThrow(R"({"OS-DCF:diskConfig":"MANUAL","links":[{"href":"http://compute.example/v2.1/servers/)" +
                           id + R"(","rel":"self"}],"security_groups":[{"name":"default"}]})");
    answer[L"id"] = W(id);
    answer[L"adminPass"] = W(adminPass);
    return Ok(202, "server", answer);
}

Answer FakeNova::Action(const std::string& id, const std::string& body) {
    wmObject* server = FindServer(id);
    if (!server) return NotFound("Instance " + id + " could not be found.");
    wmObject request;
    // The body must be an object with exactly one member, whose name is the action.
    if (!TqJson::Unserialize(body, request) || request.size() != 1) return BadRequest("Malformed request body");
    const std::string action = FXString::ToString(request.begin()->first);
    if (action == "createImage") {
        const wmObject* inner = TqJson::FindObject(request, "createImage");
        if (!inner || Str(*inner, "name").empty()) return BadRequest("Invalid input for field/attribute name.");
        if (auto refused = InvalidState(*server, id, "createImage", {"ACTIVE", "SHUTOFF", "PAUSED", "SUSPENDED"}))
            return *refused;
        // Replaces the server's task script with the snapshot tasks; no image is recorded, and the
        // answer is 202 with an empty body.
        taskScripts_[id] = std::deque<std::string>(snapshotTasks_.begin(), snapshotTasks_.end());
        return Answer::Json(202, "");
    }
    if (action == "os-stop" || action == "os-start") {
        const bool stop = action == "os-stop";
        // Stop is allowed from ACTIVE or ERROR, start only from SHUTOFF.
        auto refused = stop ? InvalidState(*server, id, "stop", {"ACTIVE", "ERROR"})
                            : InvalidState(*server, id, "start", {"SHUTOFF"});
        if (refused) return *refused;
        // operator[] gives an action with no configured statuses an empty script, which leaves the
        // shown status unchanged.
        SetStatusScript(id, actionStatuses_[action]);
        return Answer::Json(202, "");
    }
    if (action == "addFloatingIp") {
        const wmObject* inner = TqJson::FindObject(request, "addFloatingIp");
        if (!inner || Str(*inner, "address").empty()) return BadRequest("Invalid input for field/attribute address.");
        // No state check applies here; the pair is only recorded for FloatingIps.
        floatingIps_[id].emplace_back(Str(*inner, "address"), Str(*inner, "fixed_address"));
        return Answer::Json(202, "");
    }
    return BadRequest("There is no such action: " + action);
}

Answer FakeNova::HandleDelete(const std::string& path) {
    static const std::regex kMetadataItem(R"(/servers/([^/]+)/metadata/(.+))");
    static const std::regex kAttachment(R"(/servers/([^/]+)/os-volume_attachments/(.+))");
    static const std::regex kServer(R"(/servers/([^/]+))");
    std::smatch m;
    if (std::regex_match(path, m, kMetadataItem)) {
        wmObject* server = FindServer(m[1]);
        if (!server) return NotFound("Instance " + m[1].str() + " could not be found.");
        wmValue& metadata = (*server)[L"metadata"];
        // erase returns the count removed, so a missing key, or metadata that is not an object,
        // answers 404.
        if (metadata.type() != json_spirit::obj_type || !metadata.get_obj().erase(W(m[2])))
            return NotFound("Metadata item was not found");
        return Answer::Json(204, "");
    }
    if (std::regex_match(path, m, kAttachment)) {
        if (!FindServer(m[1])) return NotFound("Instance " + m[1].str() + " could not be found.");
        bool found = false;
        // An attachment's id is its volume's id, so the path names the volume.
        for (const wmObject& a : attachments_[m[1]]) found = found || Str(a, "id") == m[2].str();
        if (!found) return NotFound("volume " + m[2].str() + " is not attached to instance " + m[1].str() + ".");
        // A positive lag leaves the detach to later server reads; the answer is 202 either way.
        if (detachLag_ > 0)
            detaching_[{m[1], m[2]}] = detachLag_;
        else
            Detach(m[1], m[2]);
        return Answer::Json(202, "");
    }
    if (std::regex_match(path, m, kServer)) {
        // A second DELETE while the first still lingers answers 404.
        if (!FindServer(m[1]) || deleting_.count(m[1]))
            return NotFound("Instance " + m[1].str() + " could not be found.");
        // The server stays until GetServer has counted the linger down; DELETE answers 204 at
        // once.
        deleting_[m[1]] = deleteLinger_;
        return Answer::Json(204, "");
    }
    return NotFound("The resource could not be found.");
}

}  // namespace tqtest
