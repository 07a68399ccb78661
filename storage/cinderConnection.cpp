/*
 * Binds the generic service connection to the catalog type "volume".
 */
#include "storage/cinderConnection.h"

TQCinderConnection::TQCinderConnection(TQOpenStackErrorState* state) : TQOpenStackServiceConnection(state, "volume") {}
