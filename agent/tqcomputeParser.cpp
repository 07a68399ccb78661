#include "agent/tqcomputeParser.h"

using namespace OpenStackSDKWrapper;
