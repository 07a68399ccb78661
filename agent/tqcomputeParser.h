// Turns the tqcompute agent client's answers into records. Block-device and
// block-job answers carry, under "return", the hypervisor's own replies to
// its block and block-job queries.
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackJsonParser.h"

class TQComputeParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;

    // {"tqcomputenodes": [{"name": ...}, ...]}; false without the array.
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::STQComputeNodeInfoLib& out) override;
    // {"return": [device, ...]}; an absent "return" gives no devices.
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockDevicesInfoLib& out) override;
    // {"return": [job, ...]}; an absent "return" gives no jobs.
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockJobsInfoLib& out) override;
    // {"start": n, "length": n}; false unless both are non-negative integers.
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SExtentMapInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SLibvirtBlockDeviceInfoLib& out) override;

    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SQemuBlockDeviceInfoLib& out);
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockDeviceImageInfoLib& out);
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBitmapInfoLib& out);
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockJobInfoLib& out);

    // A top-level array of changed extents. Unlike a plain list parse, every
    // element must be an object with a numeric start and length: one extent
    // dropped or zeroed would silently leave changed blocks out of a backup.
    // On failure nothing is appended and `problem` says what was wrong.
    bool ParseExtentList(const std::string& text, std::vector<OpenStackSDKWrapper::SExtentMapInfoLib>& out,
                         std::string& problem);

private:
    // Appends one record per element of a reply array.
    template <class T>
    void ConvertEach(const wmArray& elements, std::vector<T>& out);
};
