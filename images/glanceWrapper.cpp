#include "images/glanceWrapper.h"

using namespace OpenStackSDKWrapper;

namespace {
const TQPollSettings kGlancePollSettings = {"nGLANCEPOLLINTERVAL", 10000, "nGLANCERETRYCT", 360};
}

TQGlanceWrapper::TQGlanceWrapper(TQOpenStackErrorState* state)
    : TQOpenStackServiceWrapper(state, &kGlancePollSettings) {}

TQGlanceWrapper::~TQGlanceWrapper() = default;
