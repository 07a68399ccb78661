#include "compute/novaConnection.h"

TQNovaConnection::TQNovaConnection(TQOpenStackErrorState* state) : TQOpenStackServiceConnection(state, "compute") {}

std::string TQNovaConnection::PathSegment(const std::string& text) {
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    return UrlEncode(text);
}
