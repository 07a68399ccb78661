/*
 * Constructs the connection on the shared error state, under the service name "tqcompute".
 */
#include "agent/tqcomputeConnection.h"

TQComputeConnection::TQComputeConnection(TQOpenStackErrorState* state)
    : TQOpenStackServiceConnection(state, "tqcompute") {}
