// The face of the network client towards the facade. Log lines carry the
// prefix "[NEUTRON] : ".
#pragma once

#include "foundation/openstackServiceWrapper.h"
#include "network/neutronOperations.h"

class TQNeutronWrapper
    : public TQOpenStackErrorHandler,
      public TQOpenStackServiceWrapper<TQNeutronConnection, TQNeutronParser, TQNeutronQueries, TQNeutronOperations> {
public:
    explicit TQNeutronWrapper(TQOpenStackErrorState* state);
    ~TQNeutronWrapper() override;
};
