// Marks the classes a host links against; everything else stays hidden.
#pragma once

#define TQOPENSTACK_EXPORT __attribute__((visibility("default")))
// Keeps a class nested in an exported one inside the library: a nested
// class takes the visibility of the class around it.
#define TQOPENSTACK_HIDDEN __attribute__((visibility("hidden")))
