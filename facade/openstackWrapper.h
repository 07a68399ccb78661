// The library's entry object. A host creates one, calls Init, then Connect
// with the identity service URL and credentials, then the operations; after
// a failure GetLastErrorMsg and GetLastErrorCode tell why. Every operation
// runs on the caller's thread, returns true on success with its results in
// the reference parameters, and never throws. Operations before a
// successful Connect fail with "connection not done". One object must not
// be used from two threads at once; separate objects may.
//
// What every operation shares:
// - `tenant` (or `project`) is a project name as the user's project list
//   holds it, matched exactly and case-sensitively; a project id is not
//   accepted where a name is asked for. `region` is a region name of the
//   identity catalog, also exact. A catalog endpoint whose URL holds
//   127.0.0.1 is never used, and the failure says it was skipped (the README
//   gives the catalog rules).
// - A list operation appends to the caller's vector and leaves the entries
//   it already held as they were; only GetTenantInfoList replaces it. Clear
//   the vector before a second call unless you want both answers. Outputs
//   are meant to be read after true only.
// - `detailMask` is a set of the OpenStackSDKWrapper::DETAIL_* flags
//   (foundation/records/openstackTypes.h); an operation that takes one and
//   says nothing of it ignores it.
// - Units of record fields: volume and snapshot sizes in GB, flavor memory
//   in MB and disk in GB, image sizes in bytes (foundation/records/).
// - Waits poll at the pace of their service's settings, [VirtualServer]
//   keys read when this object is constructed: compute nNOVALPOLLINTERVAL
//   (ms, default 10000) x nNOVALRETRYCT (360) = 1 hour; image
//   nGLANCEPOLLINTERVAL x nGLANCERETRYCT, 10 s x 360 = 1 hour; block storage
//   nCINDERPOLLINTERVAL x nCINDERRETRYCT, 10 s x 720 = 2 hours; the tqcompute
//   agent nTQCOMPUTEPOLLINTERVAL x nTQCOMPUTERETRYCT, 5 s x 360 = 30
//   minutes. Each request may take up to nOpenStackRequestTimeoutSec (600
//   s), and a request answered with a gateway time-out (504) is sent up to
//   32 times in all, 5 s apart. A count of 0 makes every wait of that
//   service give up at its first read; an interval of 0 or over an hour, or
//   a count over 1,000,000, is a warning line and the default stays. The
//   README lists every key with its range.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "facade/tqopenstackExport.h"
#include "foundation/records/openstackRecords.h"

class TQOPENSTACK_EXPORT TQOpenStackSDKWrapper {
public:
    using KeyValueList = std::vector<std::pair<std::string, std::string>>;

    // Reads the poll settings, the endpoint interface and
    // nOpenStackDebugEnabled; sends nothing.
    TQOpenStackSDKWrapper();
    ~TQOpenStackSDKWrapper();
    TQOpenStackSDKWrapper(const TQOpenStackSDKWrapper&) = delete;
    TQOpenStackSDKWrapper& operator=(const TQOpenStackSDKWrapper&) = delete;

    // ---- Lifecycle and errors ------------------------------------------------

    // Initialises the service clients and the GUID cache, and reads the
    // endpoint map file named by "sEndpointMapFilePath"; false at the first
    // that fails (the log names it). Sends nothing; may be called again.
    bool Init();
    // Authenticates with the identity service (trying https and http, version
    // 3 and 2.0 as the URL allows) and hands the identity client to every
    // service client; with "sXRoleName" configured it also obtains the
    // assume-role token of the workload domain. `user` may be written
    // "domain\name" to authenticate in that domain. May be called again; it
    // authenticates again. A URL whose user information holds '@' and then
    // '/', '?' or '#' unescaped is refused before anything is sent (the HTTP
    // client would take part of it for the host): the message says to
    // percent-encode the user information.
    bool Connect(const std::string& identityUrl, const std::string& user, const std::string& password);
    // The assume-role step of Connect, read from "sXRoleName",
    // "sXDomainName" and "sXProjectId" on every call: true without a role
    // name; false when the domain name or project id is missing or the
    // token is refused. The workload domain's name then serves as the name
    // of project "sXProjectId" in every operation.
    bool ConnectWithXRole();
    // Whether a Connect succeeded.
    bool CheckConnection() const;

    // The last failure: the service's message (or the library's own text) and
    // the HTTP status or the service's error code; 0 when none, and 0 with a
    // failure that no service answered. Every false result leaves the reason
    // of that very call here, also when it failed before sending anything
    // (no endpoint of the service in the region, a project the user does not
    // have), except where an operation says its reason goes elsewhere; a
    // success leaves the last failure readable. No message holds a password,
    // token, adminPass or auth_key.
    std::string GetLastErrorMsg() const;
    int64_t GetLastErrorCode() const;

    // ---- Discovery -------------------------------------------------------------

    // The first project of the user's list whose name is `projectName` or
    // whose id is `projectId` (exact; an empty text matches nothing); false
    // when the list holds neither.
    bool GetTenantInfoForTenant(const std::string& projectName, const std::string& projectId,
                                OpenStackSDKWrapper::STenantInfoLib& project);
    // The user's projects (read once per connection), with the workload
    // domain's project of an assumed role. Replaces `tenants`; the mask is
    // not used.
    bool GetTenantInfoList(std::vector<OpenStackSDKWrapper::STenantInfoLib>& tenants, uint64_t detailMask);
    // One project as a tree. With both name and id the pair is taken as
    // given, without a lookup; with one of them the project is looked up in
    // the user's list. With mask 0 only `project.tenant` is filled; with any
    // other mask every region of the project's catalog is added with its
    // compute zones (filled as GetAvailabiltyZoneInfoList does with the
    // mask) and the region's images (of every owner; snapshot images whose
    // name holds "_KV_BACKUP_" only with DETAIL_INCLUDE_BACKUP_IMAGES, as
    // GetImageInfoList says). A region whose
    // zones or images cannot be read stays in the tree without them.
    // A project that the user's project list does not hold (or none named)
    // is an answer, not a failure: false, with the error state left as it was.
    bool GetProjectInfo(const std::string& projectName, const std::string& projectId,
                        OpenStackSDKWrapper::SProjectInfoLib& project, uint64_t detailMask);
    // Appends every project of the user, each built as GetProjectInfo does
    // with the mask; `tenant` is the project list's record whole (name, id,
    // description, enabled). A project whose tree cannot be built is left
    // out. With mask 0 the projects have no regions: to reach instances,
    // list the regions (GetRegionInfoList) and then the instances
    // (GetInstanceInfoList) of each, or set DETAIL_ZONE_INSTANCES.
    bool GetProjectInfoList(std::vector<OpenStackSDKWrapper::SProjectInfoLib>& projects, uint64_t detailMask);
    // `info` named `region`, with the compute zones appended (filled per the
    // mask) and the region's images appended (of every owner).
    bool GetRegionInfo(const std::string& tenant, const std::string& region, OpenStackSDKWrapper::SRegionInfoLib& info,
                       uint64_t detailMask);
    // Appends the regions of the project's catalog, by name only with mask
    // 0; with any other mask each is filled as GetRegionInfo does (a region
    // that cannot be filled stays, partly filled).
    bool GetRegionInfoList(const std::string& tenant, std::vector<OpenStackSDKWrapper::SRegionInfoLib>& regions,
                           uint64_t detailMask);
    // The compute zone named `zoneName` (exact; empty: the last the service
    // lists), filled per the mask; "Zone not found" when there is none.
    bool GetAvailabiltyZoneInfo(const std::string& tenant, const std::string& region, const std::string& zoneName,
                                OpenStackSDKWrapper::SAvailabilityZoneInfoLib& zone, uint64_t detailMask);
    // Appends the compute zones and fills those it appended per the mask.
    bool GetAvailabiltyZoneInfoList(const std::string& tenant, const std::string& region,
                                    std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones,
                                    uint64_t detailMask);
    // Fill zones the caller holds: DETAIL_ZONE_INSTANCES appends to each
    // zone the project's instances whose availability zone is its name;
    // DETAIL_ZONE_RESOURCES replaces its networks, security groups and key
    // pairs with the project's (the same lists in every zone). A zone's
    // `volumes` are never filled.
    bool FillZoneInfoDetails(const std::string& tenant, const std::string& region,
                             OpenStackSDKWrapper::SAvailabilityZoneInfoLib& zone, uint64_t detailMask);
    bool FillZoneInfoListDetails(const std::string& tenant, const std::string& region,
                                 std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones,
                                 uint64_t detailMask);
    // Appends the networks the project owns and the shared ones, each with
    // its subnets.
    bool GetNetworkInfoList(const std::string& tenant, const std::string& region,
                            std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks, uint64_t detailMask);
    // Appends the security groups the project owns.
    bool GetSecurityGroupsList(const std::string& tenant, const std::string& region,
                               std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups, uint64_t detailMask);
    // Appends the project's instances in the region, every page, as the
    // list answer has them (attached volumes by id only; the mask is not
    // used: GetInstanceInfo gives the details). The second form keeps those
    // whose name contains `name` (the compute service's filter).
    // "bH3CCloudAllTenant" lists every project's instances.
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances, uint64_t detailMask);
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances);
    // The compute service's document of the instance as JSON text, the
    // server object under "server". LaunchInstance takes it as a saved
    // configuration, as it takes `SInstanceInfoLib::config`, the server
    // object alone. `ignored` plays no part.
    bool GetInstanceConfig(const std::string& tenant, const std::string& region, const std::string& ignored,
                           const std::string& instanceId, std::string& config);
    // The image as the image service answers for it, as JSON text.
    bool GetImageConfig(const std::string& tenant, const std::string& region, const std::string& imageId,
                        std::string& config);
    // One volume, by id, or without an id by name: the one volume whose
    // name is exactly `volumeName`; several of that name fail with "Too many
    // volumes returned", none with a message that none was found. With
    // "bH3CCloudAllTenant" the name is looked for among every project's
    // volumes (as GetVolumeInfoList lists them): another project's volume
    // may be the one found, or make the name ambiguous.
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeName,
                       const std::string& volumeId, OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                       OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // Also gives the volume's "updated_at".
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                       OpenStackSDKWrapper::SVolumeInfoLib& volume, std::string& updatedAt);
    // Appends the volumes whose name contains `nameFilter` (case-sensitive;
    // empty: every volume that has a name). The zone filter, and with a
    // mask of exactly 0x100 the exclusion of volumes "in-use", apply only to
    // a volume whose name equals the filter exactly; other matches are kept
    // whatever their zone. "bH3CCloudAllTenant" lists every project's.
    bool GetVolumeInfoList(const std::string& tenant, const std::string& region, const std::string& zoneFilter,
                           const std::string& nameFilter, std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes,
                           uint64_t detailMask);
    // Appends the project's volume types as the service lists them, then,
    // when none of them is named exactly "default" (case matters), a type
    // "default" with an empty id. That type stands for the service's own
    // default: a volume created with the type "default" (CreateVolume,
    // from a saved configuration or blank) is sent without a type unless
    // the service has a type of that name, or when the types cannot be
    // read. The mask is not used.
    bool GetVolumeTypeList(const std::string& tenant, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SVolumeTypeInfoLib>& types, uint64_t detailMask);
    bool GetSnapshotInfo(const std::string& tenant, const std::string& region, const std::string& snapshotId,
                         OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);
    // Appends the project's volume snapshots; the second form only those
    // of the volume `volumeId`.
    bool GetSnapshotList(const std::string& tenant, const std::string& region,
                         std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    bool GetSnapshotList(const std::string& tenant, const std::string& region, const std::string& volumeId,
                         std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    // Appends every flavor (memory in MB, disk in GB).
    bool GetFlavorList(const std::string& tenant, const std::string& region,
                       std::vector<OpenStackSDKWrapper::SFlavorInfoLib>& flavors, uint64_t detailMask);
    // Appends the user's key pairs.
    bool GetKeyPairList(const std::string& tenant, const std::string& region,
                        std::vector<OpenStackSDKWrapper::SKeyPairInfoLib>& keyPairs, uint64_t detailMask);
    // Appends the block-storage zones (names only).
    bool GetCinderZoneInfoList(const std::string& tenant, const std::string& region,
                               std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones);
    // Volume metadata: Get appends (key, value) pairs; Update sets the given
    // keys and keeps the others (pairs with an empty key or value are not
    // sent; an empty list sends nothing); Delete removes the keys, tries
    // every key, and fails when one could not be removed (a key already
    // gone is no failure).
    bool GetVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                           KeyValueList& metadata);
    bool UpdateVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const KeyValueList& metadata);
    bool DeleteVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const std::vector<std::string>& keys);
    // Grows the volume to `newSizeGb` GB and waits until it is "available"
    // again (block-storage poll settings).
    bool ExtendVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                      uint64_t newSizeGb);
    // Instance metadata: Get appends (key, value) pairs; Update sets the
    // given keys as for volumes; Delete removes the keys (a key already gone
    // is no failure).
    bool GetInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                             KeyValueList& metadata);
    bool UpdateInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const KeyValueList& metadata);
    bool DeleteInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const std::vector<std::string>& keys);
    // The number of volumes attached to the instance; 0 when it cannot be read.
    unsigned long GetAttachedVolumeCount(const std::string& tenant, const std::string& region,
                                         const std::string& instanceId);

    // ---- Instance and image reads ----------------------------------------------

    // One instance: by id, or else by name (the one instance of exactly that
    // name), or, with both empty and `instance.config` set, from that saved
    // configuration (no request, no owner check, no details). With `tenant`
    // or `region` empty the id is required and the instance is searched for
    // by GUID across the user's projects (see SearchInstance); its
    // `queryTenant` and `region` then tell where it was found. The instance
    // must belong to the project (not checked with "bSkipTenantCheck"); a
    // record of another project's instance never reaches the caller.
    // Always filled: `networks` (the addresses of the saved configuration)
    // and `floatingIp` (the first floating address). DETAIL_INSTANCE_VOLUMES:
    // `volumesAttached` becomes the attached volumes in full, ordered by
    // device, the first of a volume-booted instance marked `osDisk`, with
    // their qemu devices when the agent answers, and `diskBus` is set; a
    // volume that cannot be read fails the call. DETAIL_INSTANCE_SECURITY:
    // networks described with their subnets, `securityGroups` with their
    // ids, and `networkCount`.
    bool GetInstanceInfo(const std::string& tenant, const std::string& region, const std::string& instanceName,
                         const std::string& instanceId, OpenStackSDKWrapper::SInstanceInfoLib& instance,
                         uint64_t detailMask);
    // Reads the instance again (from `instance.config` when set, else by
    // `instance.id`) and sets its `diskBus`: the base image's
    // "hw_disk_bus", or that of a boot volume that is the OS disk, else
    // "virtio".
    bool GetControllerInfo(const std::string& tenant, const std::string& region,
                           OpenStackSDKWrapper::SInstanceInfoLib& instance);
    // One image, by id, or else by its exact name: the project's own image
    // of that name, though another project's public one of that name comes
    // first; with `tenant` or `region` empty, by GUID across the user's
    // projects (see SearchImage). The project must own it
    // ("bSkipTenantCheck" does not apply).
    bool GetImageInfo(const std::string& tenant, const std::string& region, const std::string& imageName,
                      const std::string& imageId, OpenStackSDKWrapper::SImageInfoLib& image);
    // Appends the images the project owns (public images of others are
    // dropped) named exactly `nameFilter` (empty: all). Images that cannot
    // be restored from (volume-backed snapshots, no formats) are dropped,
    // and so are the images of type "snapshot" whose name holds
    // "_KV_BACKUP_" (case matters) unless the mask holds
    // DETAIL_INCLUDE_BACKUP_IMAGES. That marker is all the selection goes
    // by: the image of a CreateInstanceSnapshot, named
    // "<referenceName>_<instance id>", holds it only when the reference does.
    bool GetImageInfoList(const std::string& tenant, const std::string& region, const std::string& nameFilter,
                          std::vector<OpenStackSDKWrapper::SImageInfoLib>& images, uint64_t detailMask);
    // Gives the security groups of the instance's saved configuration the ids
    // of the project's groups of the same names (exact), in `config` and in
    // `securityGroups`; a group without a match keeps its id.
    bool UpdateInstanceSecurityGroup(const std::string& tenant, const std::string& region,
                                     OpenStackSDKWrapper::SInstanceInfoLib& instance);

    // ---- Search by GUID --------------------------------------------------------

    // Where an instance or image known only by its id lives: the GUID cache
    // is asked first and its answer verified with the service; otherwise
    // every project of the user and every region of each is tried (a token
    // and a read per project and region), and the find is cached. An
    // instance is its project's (or any project's with "bSkipTenantCheck",
    // which then stamps it with the project that found it). `zone` is the
    // instance's availability zone. The Scan forms skip the cache.
    bool SearchInstance(const std::string& guid, std::string& tenant, std::string& region, std::string& zone,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool SearchImage(const std::string& guid, std::string& tenant, std::string& region,
                     OpenStackSDKWrapper::SImageInfoLib& image);
    bool ScanInstanceByGuid(const std::string& guid, std::string& tenant, std::string& region, std::string& zone,
                            OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool ScanImageByGuid(const std::string& guid, std::string& tenant, std::string& region,
                         OpenStackSDKWrapper::SImageInfoLib& image);

    // ---- Instance snapshots ------------------------------------------------------

    // Backs up the instance `instanceGuid` (found by GUID; empty `tenant` or
    // `region` mean the project and region where it was found): every disk
    // ends as a new volume made from a snapshot, named
    // "<referenceName>-<volume name>_VOL" (the volume id instead of the name
    // beyond 255 characters). `ignored` plays no part.
    //
    // `volumes` is an input: the disks to back up, as GetInstanceInfo with
    // DETAIL_INSTANCE_VOLUMES gives them in `volumesAttached`. Each volume
    // entry comes back with `id` the new volume's, `sourceVolid` the
    // original's, `backupSnapshotId` the snapshot's, and the original's
    // name, status, size (GB) and zone. On the compute path
    // (`useComputeSnapshot`) the compute service snapshots the instance:
    // for an image-booted instance one entry is appended for the root disk,
    // with `id` and `imageRef` the image "<referenceName>_<instance id>",
    // `size` the image's in bytes, `provisionedSize` the flavor's disk in
    // GB and `osDisk` set; for a volume-booted one the boot volume's entry is
    // marked `osDisk`. The volume path (a paused or suspended volume-booted
    // instance always takes it) snapshots the listed volumes only. With an
    // empty list only the root disk of an image-booted instance on the
    // compute path is backed up; otherwise nothing is, and the call still
    // returns true.
    //
    // With `useChangedBlockTracking` on an active instance, a dirty bitmap
    // named `referenceName` is added first to every listed volume whose
    // qemu device is known. A failure removes what this call made (image,
    // snapshots, volumes, bitmaps) and gives back the list as it came; its
    // message is the reason of the step that failed. A volume made by a
    // creation whose answer was lost (no answer, a server error, an answer
    // without an id) is found by its name and snapshot and removed too. A
    // new volume that the clean-up cannot remove is named at the end of the
    // message ("; volume [name][id] is left with its snapshot [id]", or ";
    // snapshot [id] is left, as volume [name] may have been made from it"
    // when the volumes cannot be listed to look for a lost one): it stays
    // with the snapshot it was made from. A snapshot or image whose deletion
    // fails is logged only. DeleteSnapshotsByName with the same reference
    // name takes whatever is left.
    // Waits: the compute snapshot's task (compute poll settings), then its
    // image, looked up by name up to 6 times 10 s apart and polled until
    // "active" (image settings); snapshots and volumes are polled with the
    // block-storage settings.
    bool CreateInstanceSnapshot(const std::string& tenant, const std::string& region, const std::string& ignored,
                                const std::string& instanceGuid, const std::string& referenceName,
                                bool useComputeSnapshot, bool useChangedBlockTracking,
                                std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    // Removes what a backup of the reference name `name` left in the
    // project: snapshots "<name>-<volume id>_SNAP" and "snapshot for
    // <name>_<instance id>", the volumes "<name>-..._VOL" made from one of
    // them, the images "<name>_<instance id>" that the project owns,
    // whatever their formats (the compute service's image of a
    // volume-backed instance has none), and at most one image of the
    // project named `name` itself, the newest, unless `name` has the form
    // of another backup's image name ("<reference>_<instance id>"). A
    // backup volume that cannot be deleted keeps its snapshot, by which a
    // later call finds both. A volume the host made from a backup snapshot
    // (a restored disk) is the host's and stays, and the snapshot goes
    // wherever the block-storage service deletes it; a back-end that keeps
    // it for that volume (a clone) makes the call false at once, naming the
    // snapshot and the volume. Every step is tried; false names the first
    // thing left and why, with the failed step's cause (and the code of the
    // service that refused, 0 when none did). Without a project that
    // resolves, nothing is removed. A blank name is refused.
    bool DeleteSnapshotsByName(const std::string& tenant, const std::string& region, const std::string& name);

    // ---- Volumes and images ------------------------------------------------------

    // Attaches an "available" volume that is not attached to the instance,
    // fills `attachment` (its `id` and `device`), waits until the compute
    // service lists it (compute poll settings), then until the volume is
    // "in-use": up to 360 reads 10 s apart.
    bool AttachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& volumeId, OpenStackSDKWrapper::SVolumeAttachmentInfoLib& attachment);
    // Detaches and waits as AttachVolume does, until the volume is
    // "available". A volume not attached to the instance, or already
    // "available", is true at once.
    bool DetachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& attachmentId, const std::string& volumeId);
    // The image's URL, "<image endpoint>/v2/images/<id>", and the
    // "X-Auth-Token:" header line with which the host reaches the image
    // itself. The URL names the image's record; its data is at the URL +
    // "/file" (GET downloads it, PUT uploads it), sent with that header.
    // The image is not read: an id that names no image still gives true.
    // The header's token expires with the project's identity token; ask
    // again for a fresh one.
    bool GetImageUrlAndHeader(const std::string& tenant, const std::string& region, const std::string& imageId,
                              std::string& url, std::string& header);
    bool IsImageProtected(const std::string& tenant, const std::string& region, const std::string& imageId,
                          bool& isProtected);
    // Not offered: always false, and sends nothing.
    bool CreateImage(const std::string& tenant, const std::string& region, const std::string& ignored1,
                     const std::string& ignored2, OpenStackSDKWrapper::SImageInfoLib& image);
    // A new image, named as `baseImage`, from the saved configuration in its
    // `config`; the record returned is read after the old image's
    // properties were set on the new one (and after it was protected, when
    // the old one was; a public image the user may not make is made
    // private, with a log line). The image has no data yet.
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SImageInfoLib& baseImage, OpenStackSDKWrapper::SImageInfoLib& image);
    // Uploads the volume into a new "raw" image named as the volume and
    // waits until the volume is back to "available" (block-storage poll
    // settings); the image is not awaited and not removed after a failure.
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SVolumeInfoLib& volume, OpenStackSDKWrapper::SImageInfoLib& image);
    // Uploads the volume into a new image, waits until the image is
    // "active" (image poll settings) and copies onto it the custom
    // properties of the old image's saved configuration `oldImageConfig`;
    // a failure deletes the new image.
    bool CreateImageFromVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                               const std::string& imageName, const std::string& diskFormat,
                               const std::string& oldImageConfig, OpenStackSDKWrapper::SImageInfoLib& image);
    // Deletes the image and waits until it is gone (image poll settings). An
    // image that does not exist is gone: true, as for volumes and snapshots.
    bool DeleteImage(const std::string& tenant, const std::string& region, const std::string& imageId);
    // A volume from a record: from its saved configuration `config`
    // ({"volume": ...}) when set, with the record's name, zone, type and
    // bootable flag (metadata that cannot be set again is dropped), else
    // from its name, zone, size (GB), type, image and metadata. Waits until
    // "available" (block-storage poll settings); a volume that fails is
    // deleted.
    bool CreateVolume(const std::string& tenant, const std::string& region,
                      const OpenStackSDKWrapper::SVolumeInfoLib& savedVolume,
                      OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // A blank volume of `sizeGb` GB, made bootable when `volume.bootable` is
    // set on entry. With an empty zone the block-storage zones are tried in
    // the service's order: a volume that failed in one zone is deleted
    // before the next is tried, and when that deletion fails the call stops
    // with false naming the volume left. When every zone fails, the message
    // gives each zone's own reason. A volume made in the last zone tried
    // (or the zone given) that could not be made bootable, or whose
    // deletion failed, stays: `volume` holds it, and the message names it by
    // name and id; no other volume is named there.
    bool CreateVolume(const std::string& tenant, const std::string& region, const std::string& zone,
                      const std::string& volumeName, uint64_t sizeGb, const std::string& volumeType,
                      OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // A volume in `zone` (required) from a snapshot (size 0: the
    // snapshot's; the type of the snapshot's volume) or from an image (size
    // 0: 1 GB). Waits until "available"; a volume that fails is deleted.
    bool CreateVolumeFromSnapshot(const std::string& tenant, const std::string& region, const std::string& zone,
                                  uint64_t sizeGb, const std::string& snapshotId, const std::string& volumeName,
                                  OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool CreateVolumeFromImage(const std::string& tenant, const std::string& region, const std::string& zone,
                               uint64_t sizeGb, const std::string& imageId, const std::string& volumeName,
                               OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // Delete and wait until it is gone (block-storage poll settings); one
    // that does not exist (404) is true at once.
    bool DeleteVolume(const std::string& tenant, const std::string& region, const std::string& volumeId);
    // A snapshot of the volume, also of one in use; waits until "available".
    bool CreateSnapshot(const std::string& tenant, const std::string& region, const std::string& volumeId,
                        const std::string& snapshotName, OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);
    // Delete and wait until it is gone; one that does not exist is true at
    // once. A snapshot that the service puts back to "available" (a clone
    // made from it holds it) fails at once, saying so.
    bool DeleteSnapshot(const std::string& tenant, const std::string& region, const std::string& snapshotId);
    // Finishes a restored volume in `destinationProject`: makes it bootable
    // when `volume.bootable` is set and sets its image metadata from
    // `savedVolumeConfig` (the saved {"volume": ...}; empty: from the
    // record). With an assumed role (Connect with "sXRoleName") the volume is
    // first transferred from `sourceProject` to the workload domain's
    // project, updated there and transferred on to `destinationProject`; a
    // failure after the first transfer moves it back (or on) and the
    // message says where it is.
    bool UpdateVolume(const std::string& sourceProject, const std::string& destinationProject,
                      const std::string& region, const std::string& savedVolumeConfig,
                      OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // Transfers the volume between projects only with an assumed role and
    // two different projects; otherwise it moves nothing and returns true.
    bool TransferVolume(const std::string& sourceProject, const std::string& destinationProject,
                        const std::string& region, OpenStackSDKWrapper::SVolumeInfoLib& volume);

    // ---- Restore -------------------------------------------------------------------

    // Makes the ports of a restore and appends them to `ports`. The network
    // pair names where the ports are made; project and region name where the
    // instance is launched. When every network of `instance.networks` names
    // a subnet (the user's choice), one port per chosen subnet, with
    // `instance.securityGroups`; otherwise the ports of the saved
    // configuration `savedConfig` (as LaunchInstance takes it), keeping
    // their addresses and MACs where they are free (a free port that still
    // holds them is reused). An old IP or MAC that another port holds, or
    // that the network service will not let the project choose (only an
    // admin or the network's owner may), is not kept: the port then has one
    // of the service's, and its `warningMessage` names every old address it
    // did not keep and the MAC and IPs it has instead. A creation that fails
    // deletes the ports it made.
    bool PreLaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                           const std::string& project, const std::string& region,
                           OpenStackSDKWrapper::SInstanceInfoLib& instance, const std::string& savedConfig,
                           std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    // Launches `instanceName` from the saved configuration's image, from an
    // image (by id, or else the project's own image of that name), or from
    // a bootable volume: ports first (PreLaunchInstance), then the launch,
    // waiting until "ACTIVE" (compute poll settings), then the floating
    // addresses (PostLaunchInstance).
    //
    // `savedConfig` is the instance as it was backed up: keep the text of
    // `SInstanceInfoLib::config` that GetInstanceInfo gives (the server
    // object; with DETAIL_INSTANCE_SECURITY it also records each interface's
    // vnic type). The document GetInstanceConfig gives, with the server under
    // "server", works too. From it come the ports, the zone, the flavor, key
    // pair, metadata, disk
    // configuration and configuration drive, and for the first form the
    // image. The zone given wins; with neither, the service chooses. The
    // other forms may pass "" with chosen networks and a flavor.
    //
    // `instance` is read before it is written: its `networks` and
    // `securityGroups` as PreLaunchInstance reads them; `flavor.id` (read
    // again for its link) or else `flavor.href`, which win over the saved
    // flavor; `keyName`, which wins over the saved key pair (a key pair that
    // no longer exists is left out); `adminPass` when set. On success it
    // holds the new instance as read back, and `warningMessage` this
    // launch's warnings (PostLaunchInstance), empty when there are none;
    // after a failure that made an instance, its `id` names it.
    //
    // No data disk is attached: the saved configuration's attached volumes
    // are not read. The host brings each one back itself, from the backup's
    // volume entry: a new volume from its snapshot (CreateVolumeFromSnapshot
    // with `backupSnapshotId`) or the backup volume "<reference>-..._VOL"
    // itself (its `id`), then AttachVolume. The volume form boots from the
    // volume given, not from a copy of it.
    //
    // A launch that fails deletes the ports it made; an instance left in
    // ERROR is terminated first, except when that would delete the boot
    // volume given, and one still building is kept with its ports (the
    // message says which).
    bool LaunchInstance(const std::string& networkTenant, const std::string& networkRegion, const std::string& project,
                        const std::string& region, const std::string& zone, const std::string& instanceName,
                        const std::string& savedConfig, OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& networkTenant, const std::string& networkRegion, const std::string& project,
                        const std::string& region, const std::string& zone, const std::string& instanceName,
                        const std::string& savedConfig, const std::string& imageName, const std::string& imageId,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& networkTenant, const std::string& networkRegion, const std::string& project,
                        const std::string& region, const std::string& zone, const std::string& instanceName,
                        const std::string& savedConfig, const OpenStackSDKWrapper::SVolumeInfoLib& bootVolume,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    // Associates again the floating addresses recorded in `ports`. Always
    // true. When a floating address could not be given back, or a port did
    // not keep every old address, `instance.warningMessage` says so, the
    // ports' warnings joined by "; "; otherwise it is left as it was.
    bool PostLaunchInstance(const std::string& project, const std::string& region,
                            OpenStackSDKWrapper::SInstanceInfoLib& instance,
                            std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    // Starts or stops the instance and waits until "ACTIVE" or "SHUTOFF"
    // (compute poll settings); true at once when it is there already.
    bool PerformInstanceAction(const std::string& tenant, const std::string& region, const std::string& instanceId,
                               InstanceActionType_t action);
    // Removes a restored instance: deletes its ports, terminates it and
    // waits until it is gone (compute poll settings), then deletes every
    // volume that was attached to it, whatever its delete-on-termination
    // flag. Not for an instance whose volumes must stay. An instance that is
    // not found (or an empty id) is true; volume deletions are not checked.
    bool TerminateInstance(const std::string& tenant, const std::string& region, const std::string& instanceId);
    // A flavor with exactly `vcpus` and `memoryMb` MB, else the one with the
    // fewest vCPUs (at least `vcpus`), then the least memory (at least
    // `memoryMb`); at least one of the two must be above 0.
    bool FindFlavor(const std::string& tenant, const std::string& region, int64_t vcpus, int64_t memoryMb,
                    std::string& flavorId);

    // ---- Changed-block tracking ----------------------------------------------------

    // These go through the tqcompute agent of the instance's compute node. A
    // volume names its disk by `qemuBlockDevice.device`, which GetInstanceInfo
    // with DETAIL_INSTANCE_VOLUMES fills; one without it is refused. The
    // agent needs the record's `instanceName` and `hypervisorHostname`: a
    // record without `instanceName` is read again by `id`, except by
    // AddDirtyBitmap.

    // Whether the agent runs on the instance's compute node.
    bool IsCBTFeasibleForVM(const std::string& tenant, const std::string& region,
                            const OpenStackSDKWrapper::SInstanceInfoLib& instance);
    // Appends the names of the dirty bitmaps on the volume's disk.
    bool GetBitmapListOfVolume(const std::string& tenant, const std::string& region,
                               const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                               const OpenStackSDKWrapper::SVolumeInfoLib& volume, std::vector<std::string>& bitmaps);
    // Adds a dirty bitmap to the volume's disk and sets `volume.bitmapName`.
    bool AddDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                        const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                        OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool RemoveDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                           const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                           const OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // Appends the extents of the disk that changed between the reference
    // point `lastBitmapName` (an earlier backup's bitmap) and `bitmapName`
    // (this backup's), as the agent reports them. `volume.sourceVolid` names
    // the original volume to the agent. Waits for the agent's job (agent
    // poll settings); only a whole answer is appended.
    bool QueryDiskChangedBlocks(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                                const std::string& lastBitmapName,
                                const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                                const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                                OpenStackSDKWrapper::SExtentsMapInfoLib& extents);
    // Removes the bitmap `bitmapName` from every attached volume of the
    // instance that has it; a volume without it, or a removal that fails, is
    // only logged. `ignored` plays no part.
    bool DeleteVMReferencePoint(const std::string& tenant, const std::string& region, const std::string& ignored,
                                const std::string& instanceId, const std::string& bitmapName);
    // Whether every volume of `volumes` that has a qemu device holds the
    // bitmap active; fills their qemu devices first.
    bool IsVMReferencePointValid(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 const std::string& bitmapName,
                                 std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    // Whether the attached volume `volumeId` holds the bitmap `changeId` active.
    bool IsChangeIdValidOnDisk(const std::string& tenant, const std::string& region, const std::string& instanceId,
                               const std::string& volumeId, const std::string& changeId);

    // ---- Block-storage quota ---------------------------------------------------------

    // The block-storage quotas of the project `projectName`, read in the
    // scope of `tenant`: limit and use per resource ("gigabytes" in GB,
    // "snapshots", "volumes", and "<resource>_<volume type>"); a limit of -1
    // is none.
    bool GetCinderQuotaSet(const std::string& tenant, const std::string& region, const std::string& projectName,
                           OpenStackSDKWrapper::SCinderQuotaSetInfoLib& quota);
    // True when the project has room for a backup of `volumes` (sizes in
    // GB): at least `minFreePercent` of its gigabyte limit free, room for
    // twice their size (once with `volumesOnly`), for one snapshot each (not
    // with `volumesOnly`) and for one volume each, overall and per volume
    // type. Otherwise false, and `message` says what is short; that refusal
    // leaves the error state alone. True without a request with
    // "bSkipOpenStackQuotaCheck" or no volumes, and when the cloud has no
    // quota API (404).
    bool CheckCinderQuotaUsage(const std::string& tenant, const std::string& region, const std::string& projectName,
                               const std::string& instanceName, int32_t minFreePercent,
                               const std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes, std::string& message,
                               bool volumesOnly);

    struct Impl;

private:
    friend struct TQOpenStackSDKWrapperTestAccess;
    std::unique_ptr<Impl> impl_;
};
