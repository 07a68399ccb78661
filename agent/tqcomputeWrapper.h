// The face of the tqcompute agent client towards the facade. Log lines carry the
// prefix "[TQCOMPUTE] : ".
#pragma once

#include "agent/tqcomputeOperation.h"
#include "foundation/openstackServiceWrapper.h"

class TQComputeWrapper
    : public TQOpenStackServiceWrapper<TQComputeConnection, TQComputeParser, TQComputeQueries, TQComputeOperation> {
public:
    explicit TQComputeWrapper(TQOpenStackErrorState* state);
    ~TQComputeWrapper() override;
};
