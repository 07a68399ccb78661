// The facade's members, visible to the facade's own sources and tests only.
#pragma once

#include "agent/tqcomputeWrapper.h"
#include "compute/novaWrapper.h"
#include "facade/openstackWrapper.h"
#include "foundation/openstackErrorHandler.h"
#include "identity/keystoneWrapper.h"
#include "images/glanceWrapper.h"
#include "network/neutronWrapper.h"
#include "platform/evEvent.h"
#include "platform/tqVMGuidCache.h"
#include "storage/cinderWrapper.h"

struct TQOpenStackSDKWrapper::Impl : public EvEvent {
    Impl();
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool Init();
    bool Connect(const std::string& identityUrl, const std::string& user, const std::string& password);
    bool ConnectWithXRole();
    // False with a message in the error state when the facade is not
    // connected: no operation may reach a client that has no identity.
    bool RequireConnected(const char* operation);

    TQOpenStackErrorState errorState;
    bool initialized = false;
    bool connected = false;
    TQKeystoneWrapper* keystoneWrapper = nullptr;
    TQNovaWrapper* novaWrapper = nullptr;
    TQGlanceWrapper* glanceWrapper = nullptr;
    TQCinderWrapper* cinderWrapper = nullptr;
    TQNeutronWrapper* neutronWrapper = nullptr;
    TQComputeWrapper* computeWrapper = nullptr;
    TQVMGuidCache* guidCache = nullptr;
};
