#include "compute/novaConnection.h"

TQNovaConnection::TQNovaConnection(TQOpenStackErrorState* state) : TQOpenStackServiceConnection(state, "compute") {}
