// Every false result of the facade carries the reason of that call in the
// error state, also when no service answered with an error: an earlier
// call's message must never pass for it, and a clean-up never replaces it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::Answer;

// AfterAFailedCall seeds one instance and one volume and leaves a 404 from a missing volume read
// in the error state. Each case can then check that its own failure replaced that message.
class ErrorReporting : public ::testing::Test {
protected:
    // One instance and one volume, and an earlier call's failure (a 404)
    // standing in the error state; gives that failure's message.
    static std::string AfterAFailedCall(tqtest::FacadeCloud& fc) {
        fc.nova.AddServer("inst-1", "vm1");
        fc.cinder.AddVolume("vol-1", "data", "available");
        SVolumeInfoLib missing;
        EXPECT_FALSE(fc.facade.GetVolumeInfo(fc.tenant, fc.region, "no-such-volume", missing));
        EXPECT_EQ(fc.facade.GetLastErrorCode(), 404);
        return fc.facade.GetLastErrorMsg();
    }

    tqtest::FakeTime time;
};

// For every case a fresh cloud holds an earlier 404 failure, set up by AfterAFailedCall, before
// the case's call fails. The new message must differ from the earlier one, contain the case's
// reason, and never mention "token expired". Failures from the facade's own checks must carry code
// 0.
TEST_F(ErrorReporting, AFailureWithoutAnErrorAnswerStillSaysWhyThisCallFailed) {
    // Block-storage waits of two polls.
    const tqtest::ScopedConfig config{{"nCINDERPOLLINTERVAL", "1000"}, {"nCINDERRETRYCT", "2"}};
    struct Case {
        const char* name;
        // Sets the cloud up; may run calls that succeed.
        std::function<void(tqtest::FacadeCloud&)> setUp;
        std::function<bool(tqtest::FacadeCloud&)> call;
        const char* reason;  // part of the message expected
        bool ownCheck;       // the facade's own check or wait, which no service status goes with
    };
    auto volumeRead = [](tqtest::FacadeCloud& fc) {
        SVolumeInfoLib volume;
        return fc.facade.GetVolumeInfo(fc.tenant, fc.region, "vol-1", volume);
    };
    auto attach = [](tqtest::FacadeCloud& fc) {
        SVolumeAttachmentInfoLib attachment;
        return fc.facade.AttachVolume(fc.tenant, fc.region, "inst-1", "vol-1", attachment);
    };
    auto scriptVolume = [](tqtest::FacadeCloud& fc, std::vector<Answer> answers) {
        fc.cloud.Volume().Script("GET", fc.cloud.Path("volume", "/volumes/vol-1"), std::move(answers));
    };
    // A 200 whose body is not JSON, so the read has nothing to parse and must say so itself.
    const Answer html = Answer::Json(200, "<html><body>proxy maintenance</body></html>");
    const Answer expired = Answer::Json(401, R"({"error":{"code":401,"message":"token expired"}})");
    // The instance is read with a new token after a 401; its flavor is
    // unknown, which the read also gets past.
    auto readAfterA401 = [&](tqtest::FacadeCloud& fc) {
        fc.cloud.Compute().Script("GET", fc.cloud.Path("compute", "/servers/inst-1"),
                                  {expired, Answer::Json(200, R"({"server":)" + fc.nova.Server("inst-1") + "}")});
    };
    auto instanceCall = [](bool (*call)(tqtest::FacadeCloud&, SInstanceInfoLib&)) {
        return [call](tqtest::FacadeCloud& fc) {
            SInstanceInfoLib instance;
            instance.id = "inst-1";
            return call(fc, instance);
        };
    };
    // In the first two cases the service answers 200, so the failure comes from parsing rather
    // than from an error status.
    const Case cases[] = {
        {"HTML with 200", [&](tqtest::FacadeCloud& fc) { scriptVolume(fc, {html}); }, volumeRead,
         "holds no readable [volume]: <html>", false},
        {"empty with 200", [&](tqtest::FacadeCloud& fc) { scriptVolume(fc, {Answer::Json(200, "")}); }, volumeRead,
         "Empty answer to GET [", false},
        {"status check", [](tqtest::FacadeCloud& fc) { fc.cinder.SetVolumeStatuses("vol-1", {"in-use"}); }, attach,
         "Volume [vol-1] can't be attached to instance [inst-1] in status [in-use]", true},
        {"wait time-out",
         [](tqtest::FacadeCloud& fc) {
             // The volume reads "available" and so passes the attach check, then "attaching",
             // which the wait treats as not yet attached.
             fc.cinder.SetVolumeStatuses("vol-1", {"available", "attaching"});
         },
         attach, "Failed to attach volume [vol-1][data] to instance [inst-1]", true},
        {"a service's wait time-out, its clean-up refused",
         [](tqtest::FacadeCloud& fc) {
             fc.cinder.AddSnapshot("snap-1", "s", "vol-1");
             // Two reads in the wait, then the clean-up finds the volume
             // deletable, and its deletion is refused.
             fc.cinder.SetCreateStatuses({"creating", "creating", "error"});
             fc.cinder.Fail("DELETE", "/volumes/.*", 400);
         },
         [](tqtest::FacadeCloud& fc) {
             SVolumeInfoLib copy;
             return fc.facade.CreateVolumeFromSnapshot(fc.tenant, fc.region, "nova", 1, "snap-1", "copy", copy);
         },
         "Timed out for polling of", true},
        {"after a 401 an earlier call recovered from",
         [&](tqtest::FacadeCloud& fc) {
             // The setUp read takes the 401 and the good answer and succeeds, so the case's own
             // read gets the HTML; the earlier 401 must not leak into its message.
             scriptVolume(fc,
                          {expired, Answer::Json(200, R"({"volume":)" + fc.cinder.VolumeJson("vol-1") + "}"), html});
             SVolumeInfoLib read;
             ASSERT_TRUE(fc.facade.GetVolumeInfo(fc.tenant, fc.region, "vol-1", read)) << fc.facade.GetLastErrorMsg();
         },
         volumeRead, "holds no readable [volume]: <html>", false},
        {"after a 401 this call recovered from",
         [&](tqtest::FacadeCloud& fc) {
             // The 401 and the HTML both fall in the one call under test, which retries after the
             // 401 and then fails on the HTML.
             scriptVolume(fc, {expired, html});
         },
         volumeRead, "holds no readable [volume]: <html>", false},
        {"an owner check after reads this call got past",
         [&](tqtest::FacadeCloud& fc) {
             // An owner id the identity service does not know, so resolving the instance's tenant
             // name fails after both reads succeed.
             fc.nova.SetServerMember("inst-1", "tenant_id", "\"no-such-project\"");
             readAfterA401(fc);
         },
         instanceCall([](tqtest::FacadeCloud& fc, SInstanceInfoLib& instance) {
             return fc.facade.GetInstanceInfo(fc.tenant, fc.region, "", instance.id, instance, 0);
         }),
         "Failed to get tenant name of tenant id [no-such-project]", true},
        {"a disk controller check after reads this call got past",
         [&](tqtest::FacadeCloud& fc) {
             // An empty image marks the instance as booting from a volume, and it has no
             // attachments.
             fc.nova.SetServerMember("inst-1", "image", "\"\"");
             readAfterA401(fc);
         },
         instanceCall([](tqtest::FacadeCloud& fc, SInstanceInfoLib& instance) {
             return fc.facade.GetControllerInfo(fc.tenant, fc.region, instance);
         }),
         "Instance [inst-1][vm1] boots from a volume but has no volume attached", true},
        {"a tracking check after reads this call got past", readAfterA401,
         instanceCall([](tqtest::FacadeCloud& fc, SInstanceInfoLib& instance) {
             return fc.facade.IsCBTFeasibleForVM(fc.tenant, fc.region, instance);
         }),
         "tqcompute-svc service is not running on compute node", true},
        {"no step said why: the operation is named", [](tqtest::FacadeCloud&) {},
         [](tqtest::FacadeCloud& fc) {
             std::string tenant, region, zone;
             SInstanceInfoLib instance;
             return fc.facade.ScanInstanceByGuid("", tenant, region, zone, instance);
         },
         "ScanInstanceByGuid failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::FacadeCloud fc;
        const std::string earlier = AfterAFailedCall(fc);
        c.setUp(fc);

        EXPECT_FALSE(c.call(fc));

        const std::string message = fc.facade.GetLastErrorMsg();
        // The earlier call's message must never pass for this call's reason.
        EXPECT_NE(message, earlier);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find("token expired"), std::string::npos) << message;
        // A check of the facade's own: no service status goes with its message.
        if (c.ownCheck) {
            EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
        }
    }
}

TEST_F(ErrorReporting, AFailureNoServiceAnsweredNeverKeepsAnEarlierCallsCode) {
    // Each call fails on a check of the library's own (nothing matched, an
    // answer that came with 200 but holds no record): its message goes with
    // code 0, not with the status an earlier call failed with.
    struct Case {
        const char* name;
        std::function<void(tqtest::FacadeCloud&)> setUp;
        std::function<bool(tqtest::FacadeCloud&)> call;
        std::string message;
    };
    // The captured pointers are string literals, so they stay valid for the lambdas' lifetime.
    auto volumeByName = [](const char* name) {
        return [name](tqtest::FacadeCloud& fc) {
            SVolumeInfoLib volume;
            return fc.facade.GetVolumeInfo(fc.tenant, fc.region, name, "", volume);
        };
    };
    auto nothing = [](tqtest::FacadeCloud&) {};
    const Case cases[] = {
        {"no volume of the name", nothing, volumeByName("nothing"), "Volume [nothing] not found"},
        {"several volumes of the name", [](tqtest::FacadeCloud& fc) { fc.cinder.AddVolume("vol-2", "data"); },
         volumeByName("data"), "Too many volumes returned"},
        {"neither volume name nor id", nothing, volumeByName(""), "Neither a volume id nor a volume name was given"},
        {"volume answer without an id",
         [](tqtest::FacadeCloud& fc) {
             // A well-formed 200 answer with no id member in its volume.
             fc.cloud.Volume().Script("GET", fc.cloud.Path("volume", "/volumes/vol-1"),
                                      {Answer::Json(200, R"({"volume":{"name":"data","status":"available"}})")});
         },
         [](tqtest::FacadeCloud& fc) {
             SVolumeInfoLib volume;
             return fc.facade.GetVolumeInfo(fc.tenant, fc.region, "vol-1", volume);
         },
         "The answer to [/volumes/vol-1] holds no volume id"},
        {"no instance of the name", nothing,
         [](tqtest::FacadeCloud& fc) {
             SInstanceInfoLib instance;
             return fc.facade.GetInstanceInfo(fc.tenant, fc.region, "nothing", "", instance, 0);
         },
         "Instance [nothing] not found"},
        {"instance configuration without a server",
         [](tqtest::FacadeCloud& fc) {
             // The answer holds "servers", not "server", so the configuration read finds no server
             // in it.
             fc.cloud.Compute().Script("GET", fc.cloud.Path("compute", "/servers/inst-1"),
                                       {Answer::Json(200, R"({"servers":[]})")});
         },
         [](tqtest::FacadeCloud& fc) {
             std::string config;
             return fc.facade.GetInstanceConfig(fc.tenant, fc.region, "", "inst-1", config);
         },
         "The answer to [/servers/inst-1] holds no server"},
        {"no image of the name", nothing,
         [](tqtest::FacadeCloud& fc) {
             SImageInfoLib image;
             return fc.facade.GetImageInfo(fc.tenant, fc.region, "nothing", "", image);
         },
         "Image [nothing] not found in project [" + std::string(tqtest::FakeCloud::kTenant) + "] region [" +
             tqtest::FakeCloud::kRegion + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::FacadeCloud fc;
        AfterAFailedCall(fc);
        c.setUp(fc);

        EXPECT_FALSE(c.call(fc));

        EXPECT_EQ(fc.facade.GetLastErrorMsg(), c.message);
        // Code 0 even though AfterAFailedCall left 404 in the error state before this call.
        EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
    }
}

}  // namespace
