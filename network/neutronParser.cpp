#include "network/neutronParser.h"

using namespace OpenStackSDKWrapper;
