#include "storage/cinderParser.h"

using namespace OpenStackSDKWrapper;
