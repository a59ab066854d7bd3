// The two ways a client reaches NUVA's objects, behind one interface so that one table of calls
// runs through both: early through the vtables of the ABI header, late through IDispatch by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "autort/variant.hpp"
#include "tests/automation/nuva_client.hpp"

namespace nuva::test {

enum class Access {
    Get,
    Put,
    PutRef,
    Method,
    Value,      // the object read as a plain value: its default member
    Enumerate,  // _NewEnum walked to its end; the result is the items' texts joined by '|'
};

struct Outcome {
    Failure failure;  // number S_OK when the call worked
    rt::Variant value;
};

class Binding {
public:
    virtual ~Binding() = default;
    virtual const char* name() const = 0;
    // args are the client's variables in parameter order; byRef marks those passed by reference,
    // which the call may change.
    virtual Outcome call(IDispatch* object, const rt::String& member, Access access,
                         const std::vector<rt::Variant*>& args, const std::vector<bool>& byRef) = 0;
};

std::unique_ptr<Binding> earlyBinding();
std::unique_ptr<Binding> lateBinding();

// "I4:3", "BSTR:text", "Empty", "Dispatch:null"...: readable and exact (kind and value).
std::string describe(const VARIANT& v);

}  // namespace nuva::test
