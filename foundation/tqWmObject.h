// Builder of request bodies: body["key"] = value. Members are kept, and
// serialised, in ascending key order whatever order they were assigned in.
// Nested objects and arrays are copied when assigned, so fill them first.
#pragma once

#include <string>
#include <vector>

#include "platform/jsonSpirit.h"

class TqWmObject {
public:
    class Proxy {
    public:
        explicit Proxy(wmValue& value) : value_(value) {}
        wmValue& operator=(const std::string& text);
        wmValue& operator=(const char* text);
        wmValue& operator=(const bool& flag);
        wmValue& operator=(const int& number);
        wmValue& operator=(const long& number);
        wmValue& operator=(const unsigned long& number);
        wmValue& operator=(const std::vector<wmValue>& array);
        wmValue& operator=(const wmObject& object);
        wmValue& operator=(TqWmObject& builder);
        wmValue& operator=(const wmValue& value);

    private:
        wmValue& value_;
    };

    TqWmObject() = default;
    ~TqWmObject() = default;

    // Inserts a null member when the key is new.
    Proxy operator[](const std::string& key);
    wmObject& getObj() { return obj_; }
    const wmObject& getObj() const { return obj_; }
    void setObj(const wmObject& obj) { obj_ = obj; }

private:
    wmObject obj_;
};
