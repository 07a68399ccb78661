// The facade's members and private steps, visible to the facade's own
// sources and tests only. The public operations live in one source file per
// area (openstackWrapperDiscovery.cpp, ...Instances, ...Snapshots, ...Volumes,
// ...Restore, ...Tracking); each runs its body through Run, which keeps
// exceptions away from the host and refuses work before Connect.
#pragma once

#include <exception>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agent/tqcomputeWrapper.h"
#include "compute/novaWrapper.h"
#include "facade/openstackWrapper.h"
#include "foundation/openstackErrorHandler.h"
#include "identity/keystoneWrapper.h"
#include "images/glanceWrapper.h"
#include "network/neutronWrapper.h"
#include "platform/evEvent.h"
#include "platform/tqVMGuidCache.h"
#include "storage/cinderWrapper.h"

struct TQOPENSTACK_HIDDEN TQOpenStackSDKWrapper::Impl : public EvEvent {
    explicit Impl(TQOpenStackSDKWrapper* facade);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool Init();
    bool Connect(const std::string& identityUrl, const std::string& user, const std::string& password);
    bool ConnectWithXRole();

    // Runs one operation of the host's interface. Before a successful Connect
    // it fails with "connection not done" and reaches no client; an escaping
    // exception becomes a false result with its message. A false result
    // always leaves this call's reason in the error state (see Reporting).
    template <class Body>
    bool Run(const char* origin, Body body) {
        return Reporting(origin, [&] { return RequireConnected(origin) && Guarded(origin, body); });
    }
    template <class Body>
    bool Guarded(const char* origin, Body body) {
        try {
            return body();
        } catch (const std::exception& e) {
            Failed(origin, e.what());
        } catch (...) {
            Failed(origin, "unknown exception");
        }
        return false;
    }
    bool RequireConnected(const char* origin);
    void Failed(const char* origin, const char* what);

    // Runs one call of the host and, when it fails without having written
    // the error state, writes this call's reason there: its last error line,
    // else a message naming the operation. An earlier call's message must
    // never pass for this one's; the error state is not cleared at the start,
    // since a success leaves the last failure readable.
    template <class Body>
    bool Reporting(const char* origin, Body body) {
        Call call(*this);
        const bool ok = body();
        if (!ok) call.Failed(origin);
        return ok;
    }
    // What a call of the host has seen so far; calls nest when an operation
    // uses another.
    class Call {
    public:
        explicit Call(Impl& impl);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        void Failed(const char* origin);

    private:
        friend struct Impl;
        Impl& impl;
        Call* outer;
        tq::log::ErrorLineSink* outerSink;
        uint64_t writes;  // of the error state when the call began
        uint64_t lines;   // error lines logged when it began
        bool leaveErrorState = false;
    };
    // The current call fails in a way whose reason goes elsewhere (the
    // caller's own message string), leaving the error state as it was.
    void _LeaveErrorState();
    // The reason of the current call's failure so far: the error state when
    // this call wrote it, else the last error line logged during this call,
    // else `fallback`.
    std::string _ReasonOfThisCall(const std::string& fallback) const;
    // Writes the current call's reason. The code goes with it: one that
    // this call did not write belongs to an older failure and becomes 0.
    void _ReportFailure(const std::string& message);
    // Whether the current call wrote the error state.
    bool _WroteThisCall() const;
    void _SetErrorMessage(const std::string& message);
    // Logs a failure that the facade itself detected (a check, a wait) and
    // makes it this call's reason, with code 0: no service refused anything,
    // whatever a step that was allowed to fail left there. Returns false.
    bool _Fail(const char* origin, const char* format, ...) TQ_PRINTF_FORMAT(3, 4);

    // Runs one step of the current call. When it fails, `reason` is what
    // that step itself wrote to the error state or logged last ("" when
    // nothing), never an earlier step's or call's text, and `code` the code
    // a service gave with it (0 when none did).
    template <class Step>
    bool _Step(Step step, std::string& reason, int64_t* code = nullptr) {
        Call own(*this);
        if (step()) return true;
        reason = _ReasonOfThisCall("");
        if (code) *code = _WroteThisCall() ? errorState.code : 0;
        return false;
    }

    // Runs the clean-up after a failure. The caller reports that failure, not
    // the clean-up's: its message and code stand in the error state again
    // afterwards, whatever the clean-up's own requests wrote there, and the
    // clean-up's error lines never pass for the failure's reason.
    template <class Cleanup>
    void _KeepingError(Cleanup cleanup) {
        TQOpenStackErrorHandler(&errorState).KeepingError(cleanup);
    }

    // ---- Discovery: private steps ----------------------------------------------
    bool _FillZoneInfoDetailsSetup(const std::string& tenant, const std::string& region, uint64_t detailMask,
                                   std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances,
                                   std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks,
                                   std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups,
                                   std::vector<OpenStackSDKWrapper::SKeyPairInfoLib>& keyPairs);
    bool _FillZoneInfoDetails(const std::string& tenant, const std::string& region,
                              OpenStackSDKWrapper::SAvailabilityZoneInfoLib& zone, uint64_t detailMask,
                              const std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances,
                              const std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks,
                              const std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups,
                              const std::vector<OpenStackSDKWrapper::SKeyPairInfoLib>& keyPairs);

    // ---- Instance details: private steps ---------------------------------------
    bool _FillVolumeInfoOfInstance(const std::string& tenant, const std::string& region,
                                   OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool _FillControllerInfoOfInstance(const std::string& tenant, const std::string& region,
                                       OpenStackSDKWrapper::SInstanceInfoLib& instance);

    // ---- Instance and image reads, search by GUID: private helpers -------------
    // True when the project `tenant` names is the one whose id is `ownerId`;
    // otherwise logs why ("Instance" or "Image" as `kind`).
    bool _CheckOwner(const char* kind, const std::string& objectName, const std::string& ownerId,
                     const std::string& tenant);
    // The image with that id, or else the project's own image of that name
    // (another project's when the project has none). A name that matches
    // nothing is this call's reason, which the image service's lookup leaves
    // unsaid since its callers that poll for a new image expect it.
    bool _ReadImage(const std::string& tenant, const std::string& region, const std::string& name,
                    const std::string& id, OpenStackSDKWrapper::SImageInfoLib& image);
    // Walks the user's projects and the regions of each until `tryRegion`
    // accepts one; `tenant` and `region` are then the accepted ones.
    bool _ScanProjects(
        const std::function<bool(const OpenStackSDKWrapper::STenantInfoLib&, const std::string&)>& tryRegion,
        std::string& tenant, std::string& region);

    // ---- Instance snapshots: private steps -------------------------------------
    bool _CreateInstanceSnapshot(const std::string& tenant, const std::string& region, const std::string& referenceName,
                                 bool useComputeSnapshot, OpenStackSDKWrapper::SInstanceInfoLib& instance,
                                 std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool _CreateNovaSnapshot(const std::string& tenant, const std::string& region, const std::string& instanceId,
                             const std::string& referenceName, OpenStackSDKWrapper::SImageInfoLib& image);
    bool _ConvertImageToSnapshotList(const std::string& tenant, const std::string& region,
                                     OpenStackSDKWrapper::SImageInfoLib& image,
                                     std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool _ConvertBDMListToSnapshotList(const std::string& tenant, const std::string& region,
                                       std::vector<OpenStackSDKWrapper::SBlockDeviceMappingInfoLib>& mappings,
                                       std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool _CreateSnapshotListFromVolumeList(const std::string& tenant, const std::string& region,
                                           const std::string& referenceName,
                                           std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool _CreateVolumeListFromSnapshotList(const std::string& tenant, const std::string& region,
                                           const std::string& referenceName,
                                           std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    // Deletes the snapshots the entries name, except those in `held`: a
    // volume made from such a snapshot is still there.
    bool _CleanupSnapshots(const std::string& tenant, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes,
                           const std::set<std::string>& held = {});
    bool _CleanupSnapshotsByName(const std::string& tenant, const std::string& region, const std::string& name);

    // ---- Changed-block tracking: private steps ---------------------------------
    bool _FillQemuBlockDeviceInfo(const std::string& tenant, const std::string& region,
                                  OpenStackSDKWrapper::SInstanceInfoLib& instance,
                                  std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool _IsBitmapValid(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                        const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                        const OpenStackSDKWrapper::SBlockDevicesInfoLib& devices);
    bool _AddDirtyBitmaps(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                          const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                          std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool _CleanupDirtyBitmaps(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                              const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                              const std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    struct TrackedInstance {
        OpenStackSDKWrapper::SInstanceInfoLib instance;
        OpenStackSDKWrapper::SBlockDevicesInfoLib devices;  // the instance's qemu devices
        bool filled = false;                                // the volumes' qemu devices were filled in
    };
    // Reads the instance by id, fills in the qemu devices of `volumes` (of
    // the instance's attached volumes when null) and reads the instance's
    // qemu devices; false when either read fails.
    bool _ReadTrackedInstance(const std::string& tenant, const std::string& region, const std::string& instanceId,
                              std::vector<OpenStackSDKWrapper::SVolumeInfoLib>* volumes, TrackedInstance& tracked);

    // ---- Restore: private steps ------------------------------------------------
    // PreLaunchInstance that also lists in `created` the ports it created,
    // apart from the existing ones it reuses. A failed creation deletes those
    // it created, and only those.
    bool _PreLaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                            const std::string& project, const std::string& region,
                            OpenStackSDKWrapper::SInstanceInfoLib& instance, const std::string& config,
                            std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                            std::vector<OpenStackSDKWrapper::SPortInfoLib>& created);
    // What every launch shares: the ports, the compute client's `launch` with
    // them, then the floating addresses. A failed launch deletes the ports
    // made for it unless it made an instance that holds them: one in ERROR
    // is terminated first, except when that would delete the caller's
    // `volumeGoingWithIt`; one still building, or whose state cannot be
    // read, is kept with its ports, and one that turns out to run succeeds.
    bool _LaunchInstance(const std::string& networkTenant, const std::string& networkRegion, const std::string& project,
                         const std::string& region, const std::string& instanceName, const std::string& config,
                         const std::string& volumeGoingWithIt, OpenStackSDKWrapper::SInstanceInfoLib& instance,
                         const std::function<bool(std::vector<OpenStackSDKWrapper::SPortInfoLib>&)>& launch);
    // Deletes ports this library created, keeping the error state of the
    // failure that made it clean up.
    void _DeleteCreatedPorts(const std::string& networkTenant, const std::string& networkRegion,
                             const std::vector<OpenStackSDKWrapper::SPortInfoLib>& created);

    // The source the facade's own waits give the sleep hook.
    static constexpr const char* kSleepSource = "openstackWrapper";

    TQOpenStackSDKWrapper* self;  // the public object, for steps that call public operations
    TQOpenStackErrorState errorState;
    tq::log::ErrorLineSink errorLines;  // logged during this facade's calls
    Call* currentCall = nullptr;        // the innermost call running
    bool initialized = false;
    bool connected = false;
    TQKeystoneWrapper* keystoneWrapper = nullptr;
    TQNovaWrapper* novaWrapper = nullptr;
    TQGlanceWrapper* glanceWrapper = nullptr;
    TQCinderWrapper* cinderWrapper = nullptr;
    TQNeutronWrapper* neutronWrapper = nullptr;
    TQComputeWrapper* computeWrapper = nullptr;
    TQVMGuidCache* guidCache = nullptr;
};
