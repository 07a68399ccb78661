/*
 * Builds the network client's connection on the shared service connection, bound to service type
 * "network".
 */
#include "network/neutronConnection.h"

TQNeutronConnection::TQNeutronConnection(TQOpenStackErrorState* state)
    : TQOpenStackServiceConnection(state, "network") {}
