// Boost.JSON compiled into the library itself, so a host needs no Boost
// runtime; with hidden visibility its symbols stay private to us.
#include <boost/json/src.hpp>
