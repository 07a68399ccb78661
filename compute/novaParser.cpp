#include "compute/novaParser.h"

using namespace OpenStackSDKWrapper;
