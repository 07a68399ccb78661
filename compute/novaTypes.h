// The instance actions and launch sources of the compute client are part of
// the host's interface.
#pragma once

#include "foundation/records/openstackTypes.h"
