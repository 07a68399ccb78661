// The library's entry object. A host creates one, calls Init, then Connect
// with the identity service URL and credentials, then the operations; after
// a failure GetLastErrorMsg and GetLastErrorCode tell why. Every operation
// runs on the caller's thread and never throws. One object must not be used
// from two threads at once; separate objects may.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "facade/tqopenstackExport.h"
#include "foundation/records/openstackRecords.h"

class TQOPENSTACK_EXPORT TQOpenStackSDKWrapper {
public:
    TQOpenStackSDKWrapper();
    ~TQOpenStackSDKWrapper();
    TQOpenStackSDKWrapper(const TQOpenStackSDKWrapper&) = delete;
    TQOpenStackSDKWrapper& operator=(const TQOpenStackSDKWrapper&) = delete;

    // Initialises the service clients and the GUID cache; false at the first
    // that fails (the log names it).
    bool Init();
    // Authenticates with the identity service (trying https and http, version
    // 3 and 2.0 as the URL allows) and hands the identity client to every
    // service client; with "sXRoleName" configured it also obtains the
    // assume-role token of the workload domain.
    bool Connect(const std::string& identityUrl, const std::string& user, const std::string& password);
    bool ConnectWithXRole();
    bool CheckConnection() const;

    // The last failure: the service's message (or the library's own text) and
    // the HTTP status or the service's error code; 0 when none.
    std::string GetLastErrorMsg() const;
    int64_t GetLastErrorCode() const;

    struct Impl;

private:
    friend struct TQOpenStackSDKWrapperTestAccess;
    std::unique_ptr<Impl> impl_;
};
