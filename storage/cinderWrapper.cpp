#include "storage/cinderWrapper.h"

using namespace OpenStackSDKWrapper;

namespace {
const TQPollSettings kCinderPollSettings = {"nCINDERPOLLINTERVAL", 10000, "nCINDERRETRYCT", 720};
}

TQCinderWrapper::TQCinderWrapper(TQOpenStackErrorState* state)
    : TQOpenStackServiceWrapper(state, &kCinderPollSettings) {}

TQCinderWrapper::~TQCinderWrapper() = default;
