/*
 * Builds JSON request bodies by handing out a Proxy that refers to one member of the held object,
 * so each assignment through it stores a converted value straight into that member. Text arrives
 * as UTF-8 and is kept as wide text, keys included, so callers work with narrow strings only.
 */
#include "foundation/tqWmObject.h"

#include "platform/fxString.h"

// The key is widened with FXString::ToWstring before the lookup. The returned Proxy refers to the
// member itself, so an assignment through it writes into obj_ and not into a copy.
TqWmObject::Proxy TqWmObject::operator[](const std::string& key) { return Proxy(obj_[FXString::ToWstring(key)]); }

// The text is read as UTF-8 into the wide string the value holds.
wmValue& TqWmObject::Proxy::operator=(const std::string& text) { return value_ = wmValue::FromUtf8(text); }
// A null pointer is stored as an empty string rather than being read. Either way the text goes
// through the std::string overload and its UTF-8 conversion.
wmValue& TqWmObject::Proxy::operator=(const char* text) { return *this = std::string(text ? text : ""); }
wmValue& TqWmObject::Proxy::operator=(const bool& flag) { return value_ = wmValue(flag); }
wmValue& TqWmObject::Proxy::operator=(const int& number) { return value_ = wmValue(number); }
wmValue& TqWmObject::Proxy::operator=(const long& number) { return value_ = wmValue(number); }
wmValue& TqWmObject::Proxy::operator=(const unsigned long& number) { return value_ = wmValue(number); }
wmValue& TqWmObject::Proxy::operator=(const std::vector<wmValue>& array) { return value_ = wmValue(array); }
wmValue& TqWmObject::Proxy::operator=(const wmObject& object) { return value_ = wmValue(object); }
// The builder is taken by non-const reference only because getObj() is called on it. Its object is
// copied in at this moment.
wmValue& TqWmObject::Proxy::operator=(TqWmObject& builder) { return value_ = wmValue(builder.getObj()); }
wmValue& TqWmObject::Proxy::operator=(const wmValue& value) { return value_ = value; }
