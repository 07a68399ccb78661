// The face of the block-storage client towards the facade. Log lines carry the
// prefix "[CINDER] : ".
#pragma once

#include "foundation/openstackServiceWrapper.h"
#include "storage/cinderOperation.h"

class TQCinderWrapper
    : public TQOpenStackServiceWrapper<TQCinderConnection, TQCinderParser, TQCinderQueries, TQCinderOperation> {
public:
    explicit TQCinderWrapper(TQOpenStackErrorState* state);
    ~TQCinderWrapper() override;
};
