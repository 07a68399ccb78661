// A connected facade over a whole fake cloud: the fake identity and every
// fake service behind one catalog, for tests of the facade's operations.
#pragma once

#include <string>

#include "facade/openstackWrapperImpl.h"
#include "tests/support/fakeCinder.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/fakeGlance.h"
#include "tests/support/fakeNeutron.h"
#include "tests/support/fakeNova.h"
#include "tests/support/fakeTqCompute.h"

struct TQOpenStackSDKWrapperTestAccess {
    static TQOpenStackSDKWrapper::Impl& Of(TQOpenStackSDKWrapper& facade) { return *facade.impl_; }
};

namespace tqtest {

class FacadeCloud {
public:
    // Starts the cloud and connects `facade` as FakeCloud::kUser.
    FacadeCloud();
    ~FacadeCloud();
    FacadeCloud(const FacadeCloud&) = delete;
    FacadeCloud& operator=(const FacadeCloud&) = delete;

    const std::string tenant = FakeCloud::kTenant;
    const std::string tenantId = FakeCloud::kTenantId;
    const std::string region = FakeCloud::kRegion;

    FakeCloud cloud;
    FakeNova nova;
    FakeGlance glance;
    FakeCinder cinder;
    FakeNeutron neutron;
    FakeTqCompute agent;
    TQOpenStackSDKWrapper facade;

    // The facade's own members and private steps.
    TQOpenStackSDKWrapper::Impl& Impl() { return TQOpenStackSDKWrapperTestAccess::Of(facade); }
};

}  // namespace tqtest
