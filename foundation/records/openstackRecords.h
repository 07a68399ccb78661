// Every value record the library exchanges with its host; the one records header a host includes.
#pragma once

#include "foundation/records/agentRecords.h"
#include "foundation/records/computeRecords.h"
#include "foundation/records/identityRecords.h"
#include "foundation/records/openstackTypes.h"
#include "foundation/records/imageRecords.h"
#include "foundation/records/networkRecords.h"
#include "foundation/records/storageRecords.h"
