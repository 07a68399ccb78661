/*
 * Forwards each public operation to Impl, which owns one client per service and a GUID cache, all
 * writing into the single errorState that GetLastErrorMsg and GetLastErrorCode read. Init and
 * Connect run fixed, ordered step tables and stop at the first failing step, whose name is logged.
 * Each Call records errorState.writes and the error-line count when it starts, so the failure
 * helpers can tell whether this call already stored a reason. If it has not, they store one of
 * their own with code 0. Calls nest through currentCall and restore the outer call and the
 * thread's error-line sink when they end.
 */
#include "facade/openstackWrapper.h"

#include <cstdarg>

#include "facade/openstackWrapperImpl.h"
#include "platform/redact.h"
#include "platform/tqPlatformSettings.h"

namespace {

// One client's part of Init or Connect, named in the log.
struct Step {
    const char* name;
    // The step receives the Impl as a parameter, so the lambdas in the static tables capture
    // nothing and convert to plain function pointers.
    bool (*run)(TQOpenStackSDKWrapper::Impl&);
};

}  // namespace

// Every client gets the address of the same errorState, so a failure recorded by any of them is
// the one the facade reports.
TQOpenStackSDKWrapper::Impl::Impl(TQOpenStackSDKWrapper* facade) : self(facade) {
    keystoneWrapper = new TQKeystoneWrapper(&errorState);
    novaWrapper = new TQNovaWrapper(&errorState);
    glanceWrapper = new TQGlanceWrapper(&errorState);
    cinderWrapper = new TQCinderWrapper(&errorState);
    neutronWrapper = new TQNeutronWrapper(&errorState);
    computeWrapper = new TQComputeWrapper(&errorState);
    guidCache = new TQVMGuidCache("_OPENSTACK_GUID_CACHE_");
}

// Only the log line can throw here; the deletions run whatever it does.
TQOpenStackSDKWrapper::Impl::~Impl() {
    try {
        DebugLvl(TQ_ORIGIN, 2, "Deleting Openstack wrapper objects");
    } catch (...) {
        // a destructor must not throw into the host
    }
    delete keystoneWrapper;
    delete novaWrapper;
    delete glanceWrapper;
    delete cinderWrapper;
    delete neutronWrapper;
    delete computeWrapper;
    delete guidCache;
}

// Keystone comes first because every later client's Init takes the keystone client. If, for
// example, Cinder fails, Nova, Neutron, TQCompute and the cache are not initialised and
// initialized stays as it was. A repeated call runs every step again.
bool TQOpenStackSDKWrapper::Impl::Init() {
    static const Step steps[] = {
        {"Keystone", [](Impl& s) { return s.keystoneWrapper->Init(); }},
        {"Glance", [](Impl& s) { return s.glanceWrapper->Init(s.keystoneWrapper); }},
        {"Cinder", [](Impl& s) { return s.cinderWrapper->Init(s.keystoneWrapper); }},
        {"Nova", [](Impl& s) { return s.novaWrapper->Init(s.keystoneWrapper); }},
        {"Neutron", [](Impl& s) { return s.neutronWrapper->Init(s.keystoneWrapper); }},
        {"TQCompute", [](Impl& s) { return s.computeWrapper->Init(s.keystoneWrapper); }},
        {"Guid Cache", [](Impl& s) { return s.guidCache->Init(); }},
    };
    for (const Step& step : steps) {
        if (!step.run(*this)) {
            Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Failed to initialize %s", step.name);
            return false;
        }
        DebugLvl(TQ_ORIGIN, 2, "[OPENSTACK WRAPPER] %s Initialized Successfully", step.name);
    }
    initialized = true;
    return true;
}

bool TQOpenStackSDKWrapper::Impl::Connect(const std::string& identityUrl, const std::string& user,
                                          const std::string& password) {
    // Nothing was sent: the code of an earlier failure is not this one's.
    if (!initialized) return _Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] OpenStackWrapper not initialized");
    // The URL as typed may carry user information without a scheme, which
    // the log's own masking does not recognise as a URL.
    const std::string shownUrl = tq::redact::UrlWithoutCredentials(identityUrl);
    // The other clients are connected only after Keystone succeeds.
    if (!keystoneWrapper->Connect(identityUrl, user, password)) {
        Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Keystone failed to connect [%s]", shownUrl.c_str());
        return false;
    }
    DebugLvl(TQ_ORIGIN, 2, "[OPENSTACK WRAPPER] Keystone connected to [%s]", shownUrl.c_str());

    // All four services are required; the first one that fails ends Connect before the tqcompute
    // agent and the assume-role step are tried.
    static const Step steps[] = {
        {"Nova", [](Impl& s) { return s.novaWrapper->Connect(); }},
        {"Glance", [](Impl& s) { return s.glanceWrapper->Connect(); }},
        {"Cinder", [](Impl& s) { return s.cinderWrapper->Connect(); }},
        {"Neutron", [](Impl& s) { return s.neutronWrapper->Connect(); }},
    };
    for (const Step& step : steps) {
        if (!step.run(*this)) {
            Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] %s connection failed", step.name);
            return false;
        }
        DebugLvl(TQ_ORIGIN, 2, "[OPENSTACK WRAPPER] %s connected", step.name);
    }
    // The agent serves only changed-block tracking, whose operations fail on
    // their own; its absence must not stop a backup of everything else.
    if (computeWrapper->Connect())
        DebugLvl(TQ_ORIGIN, 2, "[OPENSTACK WRAPPER] TQCompute connected");
    else
        Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] TQCompute connection failed");

    // connected is set only after the assume-role step also succeeds.
    if (!ConnectWithXRole()) return false;
    connected = true;
    return true;
}

// The settings are read again on every call. Without a role name the step succeeds without
// contacting Keystone; the domain name, then the project id, must be present before the token is
// requested.
bool TQOpenStackSDKWrapper::Impl::ConnectWithXRole() {
    TQPlatformSettings info;
    std::string roleName, domainName, projectId;
    info.getString("VirtualServer", "sXRoleName", &roleName);
    if (roleName.empty()) {
        Debug(TQ_ORIGIN, "XRole Name is empty");
        return true;
    }
    info.getString("VirtualServer", "sXDomainName", &domainName);
    if (domainName.empty()) {
        Error(TQ_ORIGIN,
              "Workload Domain name cannot be empty to connect with assume_role method for xrole_name [%s]\n",
              roleName.c_str());
        return false;
    }
    info.getString("VirtualServer", "sXProjectId", &projectId);
    if (projectId.empty()) {
        Error(TQ_ORIGIN, "Project Id for domain [%s] cannot be empty to get token\n", domainName.c_str());
        return false;
    }
    if (!keystoneWrapper->ConnectWithXRole(roleName, domainName, projectId)) {
        Error(TQ_ORIGIN, "Failed to connect using xRole Name: %s\n", roleName.c_str());
        return false;
    }
    return true;
}

// A failure here uses _Fail, so the error code becomes 0 and the message is this call's own.
bool TQOpenStackSDKWrapper::Impl::RequireConnected(const char* origin) {
    if (connected) return true;
    // No service answered: the code of a failed Connect before is not this call's.
    return _Fail(origin, "[OPENSTACK WRAPPER] connection not done");
}

// _ReportFailure keeps a code that a client wrote during the current Call and zeroes it otherwise.
void TQOpenStackSDKWrapper::Impl::Failed(const char* origin, const char* what) {
    Error(origin, "[OPENSTACK WRAPPER] Unexpected failure: %s", what);
    _ReportFailure(std::string("Unexpected failure: ") + what);
}

namespace {

// "Connect" of "bool TQOpenStackSDKWrapper::Connect(const string&, ...)".
std::string OperationName(const char* origin) {
    // For origin "bool TQOpenStackSDKWrapper::Connect(const string&, ...)", the search finds '('
    // and the last "::" before it, and the result is "Connect". Text without either of them yields
    // "operation".
    const std::string text = origin ? origin : "";
    const std::size_t open = text.find('(');
    const std::size_t scope = text.rfind("::", open);
    if (open == std::string::npos || scope == std::string::npos) return "operation";
    return text.substr(scope + 2, open - scope - 2);
}

}  // namespace

// The constructor records the state to compare against and installs errorLines as this thread's
// error-line sink. The destructor restores both the outer call and the outer sink, so Calls must
// end in the reverse of the order they began.
TQOpenStackSDKWrapper::Impl::Call::Call(Impl& owner)
    : impl(owner),
      outer(owner.currentCall),
      outerSink(tq::log::SetThreadErrorLineSink(&owner.errorLines)),
      writes(owner.errorState.writes),
      lines(owner.errorLines.count) {
    impl.currentCall = this;
}

TQOpenStackSDKWrapper::Impl::Call::~Call() {
    impl.currentCall = outer;
    tq::log::SetThreadErrorLineSink(outerSink);
}

// Nothing is stored when the operation asked to leave the error state, or when a reason was
// already written during this call. Otherwise the reason is a newly logged error line or, failing
// that, for example "Connect failed".
void TQOpenStackSDKWrapper::Impl::Call::Failed(const char* origin) {
    if (leaveErrorState || impl._WroteThisCall()) return;
    impl._ReportFailure(impl._ReasonOfThisCall(OperationName(origin) + " failed"));
}

// Outside any Call this has no effect.
void TQOpenStackSDKWrapper::Impl::_LeaveErrorState() {
    if (currentCall) currentCall->leaveErrorState = true;
}

// The order of preference is: a message written during this call, then the last error line logged
// since the call began (cut to kMaxErrorMessageBytes), then the fallback. Outside a Call it is the
// current message, or the fallback when that is empty.
std::string TQOpenStackSDKWrapper::Impl::_ReasonOfThisCall(const std::string& fallback) const {
    if (!currentCall) return errorState.message.empty() ? fallback : errorState.message.str();
    if (_WroteThisCall()) return errorState.message;
    // Error lines are redacted already; the cut keeps a message to the size of a service's.
    if (errorLines.count != currentCall->lines && !errorLines.line.empty())
        return tq::redact::Cut(errorLines.line, kMaxErrorMessageBytes);
    return fallback;
}

// The write counter is compared rather than the text, so rewriting an identical message still
// counts; an empty message does not.
bool TQOpenStackSDKWrapper::Impl::_WroteThisCall() const {
    return currentCall && errorState.writes != currentCall->writes && !errorState.message.empty();
}

// Zeroing the code prevents a stale code from an earlier failure from being paired with this
// message.
void TQOpenStackSDKWrapper::Impl::_ReportFailure(const std::string& message) {
    if (!currentCall || errorState.writes == currentCall->writes) errorState.code = 0;
    _SetErrorMessage(message);
}

// Always returns false, so callers can write "return _Fail(...)".
bool TQOpenStackSDKWrapper::Impl::_Fail(const char* origin, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FXString::FormatV(format, args);
    va_end(args);
    Error(origin, "%s", text.c_str());
    errorState.code = 0;
    _SetErrorMessage(MessageOfLogLine(text, "[OPENSTACK WRAPPER] "));
    return false;
}

// Every change of message increments writes; that counter is what a Call's snapshot is compared
// against.
void TQOpenStackSDKWrapper::Impl::_SetErrorMessage(const std::string& message) {
    errorState.message = message;
    ++errorState.writes;
}

TQOpenStackSDKWrapper::TQOpenStackSDKWrapper() : impl_(std::make_unique<Impl>(this)) {}

TQOpenStackSDKWrapper::~TQOpenStackSDKWrapper() = default;

bool TQOpenStackSDKWrapper::Init() {
    return impl_->Reporting(TQ_ORIGIN, [&] { return impl_->Guarded(TQ_ORIGIN, [&] { return impl_->Init(); }); });
}

bool TQOpenStackSDKWrapper::Connect(const std::string& identityUrl, const std::string& user,
                                    const std::string& password) {
    return impl_->Reporting(TQ_ORIGIN, [&] {
        return impl_->Guarded(TQ_ORIGIN, [&] { return impl_->Connect(identityUrl, user, password); });
    });
}

bool TQOpenStackSDKWrapper::ConnectWithXRole() {
    return impl_->Reporting(TQ_ORIGIN,
                            [&] { return impl_->Guarded(TQ_ORIGIN, [&] { return impl_->ConnectWithXRole(); }); });
}

// Reads the flag directly, without a Call, so the error state is untouched.
bool TQOpenStackSDKWrapper::CheckConnection() const { return impl_->connected; }

std::string TQOpenStackSDKWrapper::GetLastErrorMsg() const { return impl_->errorState.message; }

int64_t TQOpenStackSDKWrapper::GetLastErrorCode() const { return impl_->errorState.code; }
