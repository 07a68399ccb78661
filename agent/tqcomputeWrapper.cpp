#include "agent/tqcomputeWrapper.h"

using namespace OpenStackSDKWrapper;

namespace {
const TQPollSettings kComputePollSettings = {"nTQCOMPUTEPOLLINTERVAL", 5000, "nTQCOMPUTERETRYCT", 360};
}

TQComputeWrapper::TQComputeWrapper(TQOpenStackErrorState* state)
    : TQOpenStackServiceWrapper(state, &kComputePollSettings) {}

TQComputeWrapper::~TQComputeWrapper() = default;
