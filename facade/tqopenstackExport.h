// Marks the classes a host links against; everything else stays hidden.
#pragma once

#define TQOPENSTACK_EXPORT __attribute__((visibility("default")))
