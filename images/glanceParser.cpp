#include "images/glanceParser.h"

using namespace OpenStackSDKWrapper;
