#include "network/neutronWrapper.h"

using namespace OpenStackSDKWrapper;

TQNeutronWrapper::TQNeutronWrapper(TQOpenStackErrorState* state)
    : TQOpenStackErrorHandler(state), TQOpenStackServiceWrapper(state, nullptr) {}

TQNeutronWrapper::~TQNeutronWrapper() = default;
