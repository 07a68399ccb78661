/*
 * Binds the connection to the "compute" endpoint and builds server paths with the instance id
 * escaped.
 */
#include "compute/novaConnection.h"

TQNovaConnection::TQNovaConnection(TQOpenStackErrorState* state) : TQOpenStackServiceConnection(state, "compute") {}

std::string TQNovaConnection::ServerPath(const std::string& instanceId, const std::string& rest) {
    return "/servers/" + UrlEncode(instanceId) + rest;
}
