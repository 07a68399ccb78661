/*
 * Drives the facade's Cinder quota check against a fake cloud: the fixture's Check forwards a
 * volume list, a minimum free share and a volumes-only switch to CheckCinderQuotaUsage for the
 * fixture tenant and instance "vm-1". Fixed tests cover reading the quota set, skipping by
 * configuration or for an empty volume list, a missing or failing quota API, and an unrelated
 * earlier 404. The parameterised QuotaCases table sets quota keys on the fake Cinder and runs one
 * check per row. Each row compares both the verdict and the exact refusal message, and some rows
 * are built to show signed and saturating arithmetic. Refusals are expected in the returned
 * message only, not in the facade's error state or error log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

using namespace OpenStackSDKWrapper;

namespace {

// 2^63, so one such volume doubled, or two summed, exceeds the range of uint64_t; the saturation
// rows expect the required size clamped at 18446744073709551615, the largest uint64_t, rather than
// wrapped to a small number.
constexpr uint64_t kHuge = 1ULL << 63;

// Builds a volume with only size and type set; an empty type, like "default", takes no part in the
// type-level checks (see DefaultOrNoTypeTakesNoPart).
SVolumeInfoLib Volume(uint64_t size, const std::string& type = "") {
    SVolumeInfoLib volume;
    volume.size = size;
    volume.volumeType = type;
    return volume;
}

// Each test gets a fresh fake cloud; facade is a reference into it, so it must be declared after c
// to bind to an already constructed member.
class Quota : public ::testing::Test {
protected:
    tqtest::FacadeCloud c;
    TQOpenStackSDKWrapper& facade = c.facade;

    // Path of the quota-set resource for the fixture tenant, used to assert that no quota read was
    // sent.
    std::string QuotaPath() const { return "/os-quota-sets/" + c.tenantId; }
    // The tenant serves both as the caller's tenant and as the project whose quota is read; an
    // unresolvable project is exercised separately with a direct call.
    bool Check(const std::vector<SVolumeInfoLib>& volumes, std::string& message, int32_t minFreePercent = 0,
               bool volumesOnly = false) {
        return facade.CheckCinderQuotaUsage(c.tenant, c.region, c.tenant, "vm-1", minFreePercent, volumes, message,
                                            volumesOnly);
    }
};

// Both the overall key and the type key come back with limit and in-use; a project other than the
// fixture's yields false.
TEST_F(Quota, QuotaSetIsReadForTheNamedProject) {
    c.cinder.AddType("fast", "type-1");
    c.cinder.SetQuota("gigabytes", 1000, 10);
    c.cinder.SetQuota("gigabytes_fast", 50, 5);
    SCinderQuotaSetInfoLib quota;
    ASSERT_TRUE(facade.GetCinderQuotaSet(c.tenant, c.region, c.tenant, quota));
    EXPECT_EQ(quota.usages["gigabytes"].limit, 1000);
    EXPECT_EQ(quota.usages["gigabytes_fast"].inUse, 5);
    EXPECT_FALSE(facade.GetCinderQuotaSet(c.tenant, c.region, "stranger", quota));
}

// Neither the configuration switch nor an empty volume list sends a quota request, as the final
// check over both calls shows; with no volumes the message argument is left exactly as passed in.
TEST_F(Quota, SkippedByConfigurationOrWithoutVolumesWithoutAnyRequest) {
    c.cinder.SetQuota("gigabytes", 0, 0);
    std::string message = "untouched";
    {
        // The switch is set only inside this block; the empty-list call below runs without it.
        tqtest::ScopedConfig skip{{"bSkipOpenStackQuotaCheck", "true"}};
        tqtest::LogCapture log;
        EXPECT_TRUE(Check({Volume(10)}, message));
        EXPECT_TRUE(log.Contains("Regkey bSkipOpenStackQuotaCheck set to true, hence skipping cinder quota check"));
    }
    EXPECT_TRUE(Check({}, message));
    EXPECT_EQ(message, "untouched");
    EXPECT_TRUE(c.cinder.RequestsTo("GET", QuotaPath()).empty());
}

// A 404 from the quota endpoint is taken as a cloud without the quota API: the check passes, logs
// it and leaves the message empty.
TEST_F(Quota, ACloudWithoutTheQuotaApiPasses) {
    c.cinder.Fail("GET", "/os-quota-sets/.*", 404);
    tqtest::LogCapture log;
    std::string message;
    EXPECT_TRUE(Check({Volume(10)}, message));
    EXPECT_TRUE(log.Contains("Cinder quota API is not found"));
    EXPECT_EQ(message, "");
}

// Any other failing status refuses the check, unlike the 404 above.
TEST_F(Quota, AFailedQuotaReadRefuses) {
    c.cinder.Fail("GET", "/os-quota-sets/.*", 500);
    tqtest::LogCapture log;
    std::string message;
    EXPECT_FALSE(Check({Volume(10)}, message));
    EXPECT_TRUE(log.Contains("Failed to get quota usage for tenant [demo]"));
}

// An earlier request's 404 left in the error state does not make a quota
// read that was never sent look like a cloud without the quota API.
TEST_F(Quota, AnEarlier404DoesNotPassAnUnresolvableProject) {
    SVolumeInfoLib missing;
    ASSERT_FALSE(facade.GetVolumeInfo(c.tenant, c.region, "no-such-volume", missing));
    ASSERT_EQ(facade.GetLastErrorCode(), 404);
    tqtest::LogCapture log;
    std::string message;
    // Only the project differs from Check's usual call, so the refusal must come from resolving
    // "stranger", not from the single 10 GB volume.
    EXPECT_FALSE(facade.CheckCinderQuotaUsage(c.tenant, c.region, "stranger", "vm-1", 0, {Volume(10)}, message, false));
    EXPECT_TRUE(log.Contains("Failed to get quota usage for tenant [stranger]"));
    EXPECT_FALSE(log.Contains("Cinder quota API is not found"));
}

// One table row: quota keys to set, the volumes to check, the check's arguments, and the expected
// verdict and message.
struct QuotaCase {
    const char* name;
    std::vector<std::tuple<std::string, int, int>> quota;  // resource, limit, in use; unset overall ones are -1
    std::vector<SVolumeInfoLib> volumes;
    int32_t minFreePercent;
    bool volumesOnly;
    bool passes;
    std::string message;  // "" when it passes
};

class QuotaCases : public Quota, public ::testing::WithParamInterface<QuotaCase> {};

// Every overall key starts unlimited (-1) so a row constrains only the keys it lists; only the
// type "fast" is known to the fake Cinder, so "slow" is a type the quota set has no keys for.
TEST_P(QuotaCases, Decides) {
    const QuotaCase& k = GetParam();
    c.cinder.AddType("fast", "type-1");
    for (const char* overall : {"gigabytes", "snapshots", "volumes"}) c.cinder.SetQuota(overall, -1, 0);
    for (const auto& [resource, limit, inUse] : k.quota) c.cinder.SetQuota(resource, limit, inUse);
    std::string message;
    // Available counts are signed: Snapshots gives 10 - 9 = 1 against 2 volumes,
    // SnapshotsInUseAboveTheLimit gives 5 - 8 = -3. With minFreePercent -100 the share check
    // cannot refuse, and 2 × 10 = 20 GB is refused against 100 - 150 = -50. LargeLimitTimesShare
    // takes 50% of 2000000000 = 1000000000 without the product overflowing 32 bits.
    EXPECT_EQ(Check(k.volumes, message, k.minFreePercent, k.volumesOnly), k.passes);
    EXPECT_EQ(message, k.message);
}

// Worked rows: MinimumFreeShare needs 15% of 1000 = 150 GB free but has 1000 - 900 = 100;
// SnapshotsAndVolumesNeedTwiceTheSize needs 2 × (50 + 50) = 200 GB against 150, while volumes-only
// needs just 100; TypeNeedsAddUp needs 30 + 31 = 61 against 100 - 40 = 60, with no doubling at
// type level; negative limits are skipped however large the request.
const QuotaCase kQuotaCases[] = {
    {"MinimumFreeShare",
     {{"gigabytes", 1000, 900}},
     {Volume(1)},
     15,
     false,
     false,
     "Failed to meet minimum 15 percent avaliable quota limit. Available: 100 GB, Required: 150 GB, In-Use: 900 GB "
     "(out of 1000)"},
    {"SnapshotsAndVolumesNeedTwiceTheSize",
     {{"gigabytes", 1000, 850}},
     {Volume(50), Volume(50)},
     0,
     false,
     false,
     "Failed to meet gigabytes quota limit. Required: 200 GB, Available: 150 GB, In-Use: 850 GB (out of 1000)"},
    {"VolumesOnlyNeedTheSize", {{"gigabytes", 1000, 850}}, {Volume(50), Volume(50)}, 0, true, true, ""},
    {"UnlimitedOrNegativeOverallLimitsAreSkipped",
     {{"gigabytes", -1, 5000}, {"snapshots", -7, 10}, {"volumes", -1, 99}},
     {Volume(kHuge), Volume(1)},
     50,
     false,
     true,
     ""},
    {"Snapshots",
     {{"snapshots", 10, 9}},
     {Volume(1), Volume(1)},
     0,
     false,
     false,
     "Failed to meet snapshots quota limit. Required: 2, Available: 1, In-Use: 9 (out of 10)"},
    {"SnapshotsNotCheckedForVolumesOnly", {{"snapshots", 10, 10}}, {Volume(1)}, 0, true, true, ""},
    {"Volumes",
     {{"volumes", 10, 9}},
     {Volume(1), Volume(1)},
     0,
     true,
     false,
     "Failed to meet volumes quota limit. Required: 2, Available: 1, in-Use: 9 (out of 10)"},
    {"TypeKeysMissingFromTheQuotaSet",
     {},
     {Volume(50, "slow")},
     0,
     false,
     false,
     "Failed to meet volume type level quota [gigabytes_slow]. Required: 50, Available: 0, In-Use: 0 (out of 0)"},
    {"TypeLimitDecreasedBelowUse",
     {{"gigabytes_fast", 10, 20}},
     {Volume(1, "fast")},
     0,
     false,
     false,
     "Failed to meet volume type level quota [gigabytes_fast]. Quota limit has been decreased. In-Use: 20 (out of "
     "10)"},
    {"TypeSnapshotsCountedAlsoForVolumesOnly",
     {{"gigabytes_fast", -1, 0}, {"snapshots_fast", 1, 1}, {"volumes_fast", -1, 0}},
     {Volume(1, "fast")},
     0,
     true,
     false,
     "Failed to meet volume type level quota [snapshots_fast]. Required: 1, Available: 0, In-Use: 1 (out of 1)"},
    {"TypeNeedsAddUp",
     {{"gigabytes_fast", 100, 40}, {"snapshots_fast", -1, 0}, {"volumes_fast", -1, 0}},
     {Volume(30, "fast"), Volume(31, "fast")},
     0,
     false,
     false,
     "Failed to meet volume type level quota [gigabytes_fast]. Required: 61, Available: 60, In-Use: 40 (out of 100)"},
    {"TypeWithRoomPasses",
     {{"gigabytes_fast", 100, 40}, {"snapshots_fast", 10, 0}, {"volumes_fast", 10, 8}},
     {Volume(30, "fast"), Volume(30, "fast")},
     0,
     false,
     true,
     ""},
    {"DefaultOrNoTypeTakesNoPart", {}, {Volume(5, "default"), Volume(5, "")}, 0, false, true, ""},

    // Arithmetic that must neither wrap nor overflow.
    {"SnapshotsInUseAboveTheLimit",
     {{"snapshots", 5, 8}},
     {Volume(1)},
     0,
     false,
     false,
     "Failed to meet snapshots quota limit. Required: 1, Available: -3, In-Use: 8 (out of 5)"},
    {"VolumesInUseAboveTheLimit",
     {{"volumes", 5, 8}},
     {Volume(1)},
     0,
     false,
     false,
     "Failed to meet volumes quota limit. Required: 1, Available: -3, in-Use: 8 (out of 5)"},
    {"GigabytesInUseAboveTheLimitWithANegativeShare",
     {{"gigabytes", 100, 150}},
     {Volume(10)},
     -100,
     false,
     false,
     "Failed to meet gigabytes quota limit. Required: 20 GB, Available: -50 GB, In-Use: 150 GB (out of 100)"},
    {"TotalSizeSaturates",
     {{"gigabytes", 1000, 0}},
     {Volume(kHuge), Volume(kHuge)},
     0,
     true,
     false,
     "Failed to meet gigabytes quota limit. Required: 18446744073709551615 GB, Available: 1000 GB, In-Use: 0 GB "
     "(out of 1000)"},
    {"TwiceTheSizeSaturates",
     {{"gigabytes", 1000, 0}},
     {Volume(kHuge)},
     0,
     false,
     false,
     "Failed to meet gigabytes quota limit. Required: 18446744073709551615 GB, Available: 1000 GB, In-Use: 0 GB "
     "(out of 1000)"},
    {"LargeLimitTimesShare",
     {{"gigabytes", 2000000000, 1500000000}},
     {Volume(1)},
     50,
     false,
     false,
     "Failed to meet minimum 50 percent avaliable quota limit. Available: 500000000 GB, Required: 1000000000 GB, "
     "In-Use: 1500000000 GB (out of 2000000000)"},
    {"TypeNeedSaturates",
     {{"gigabytes_fast", 1000, 0}, {"snapshots_fast", -1, 0}, {"volumes_fast", -1, 0}},
     {Volume(kHuge, "fast"), Volume(kHuge, "fast")},
     0,
     false,
     false,
     "Failed to meet volume type level quota [gigabytes_fast]. Required: 18446744073709551615, Available: 1000, "
     "In-Use: 0 (out of 1000)"},
};

// The row name becomes the test's suffix, so names must be unique valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Facade, QuotaCases, ::testing::ValuesIn(kQuotaCases),
                         [](const ::testing::TestParamInfo<QuotaCase>& info) { return info.param.name; });

// Limit 10 with 10 in use refuses a 1 GB volume; the refusal lives only in message, and the limits
// appear as a non-error log line.
TEST_F(Quota, RefusalsAreNotWrittenToTheErrorStateOrTheLog) {
    c.cinder.SetQuota("gigabytes", 10, 10);
    const std::string before = facade.GetLastErrorMsg();
    tqtest::LogCapture log;
    std::string message;
    EXPECT_FALSE(Check({Volume(1)}, message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(facade.GetLastErrorMsg(), before);
    EXPECT_EQ(log.Errors(), "");
    EXPECT_TRUE(log.Contains("Gigabytes Limit [10 GB], Snapshots Limit: 0, Volumes Limit: 0 for tenant [demo]"));
}

}  // namespace
