/*
 * Builds the fake cloud, then the fake services on its handles and catalog paths, and connects the
 * facade as the fake user. It throws if init or login fails.
 */
#include "tests/support/facadeCloud.h"

#include <stdexcept>

namespace tqtest {

FacadeCloud::FacadeCloud()
    : nova(cloud.Compute(), cloud.Path("compute", "")),
      glance(cloud.Image()),
      cinder(cloud.Volume(), FakeCloud::kTenantId),
      neutron(cloud.Network()),
      agent(cloud.Agent(), cloud.Path("tqcompute", "")) {
    neutron.SetIdentity(&cloud.Identity());
    if (!facade.Init() || !facade.Connect(cloud.Identity().UrlV3(), FakeCloud::kUser, FakeCloud::kPassword))
        throw std::runtime_error("the facade could not connect to the fake cloud: " + facade.GetLastErrorMsg());
}

FacadeCloud::~FacadeCloud() = default;

}  // namespace tqtest
