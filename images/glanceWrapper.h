// The face of the image client towards the facade. Log lines carry the
// prefix "[GLANCE] : ".
#pragma once

#include "foundation/openstackServiceWrapper.h"
#include "images/glanceOperation.h"

class TQGlanceWrapper
    : public TQOpenStackServiceWrapper<TQGlanceConnection, TQGlanceParser, TQGlanceQueries, TQGlanceOperation> {
public:
    explicit TQGlanceWrapper(TQOpenStackErrorState* state);
    ~TQGlanceWrapper() override;
};
