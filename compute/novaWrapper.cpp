#include "compute/novaWrapper.h"

using namespace OpenStackSDKWrapper;

namespace {
const TQPollSettings kNovaPollSettings = {"nNOVALPOLLINTERVAL", 10000, "nNOVALRETRYCT", 360};
}

TQNovaWrapper::TQNovaWrapper(TQOpenStackErrorState* state) : TQOpenStackServiceWrapper(state, &kNovaPollSettings) {}

TQNovaWrapper::~TQNovaWrapper() = default;
