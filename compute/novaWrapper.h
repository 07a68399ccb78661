// The face of the compute client (instances, flavors, key pairs, zones, attachments, launch) towards the facade. Log
// lines carry the prefix "[NOVA] : ".
#pragma once

#include "compute/novaOperation.h"
#include "foundation/openstackServiceWrapper.h"

class TQNovaWrapper : public TQOpenStackServiceWrapper<TQNovaConnection, TQNovaParser, TQNovaQueries, TQNovaOperation> {
public:
    explicit TQNovaWrapper(TQOpenStackErrorState* state);
    ~TQNovaWrapper() override;
};
