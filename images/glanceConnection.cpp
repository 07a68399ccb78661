/*
 * Builds the image client's connection, whose requests resolve the catalog's "image" endpoint.
 */
#include "images/glanceConnection.h"

TQGlanceConnection::TQGlanceConnection(TQOpenStackErrorState* state) : TQOpenStackServiceConnection(state, "image") {}
