// What a binding knows of one type's members: each name's DISPID from GetIDsOfNames, and from
// the type information each member's kinds and parameters. One table per type (per object when
// the object has no type information), shared by every object of the type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "abi_holders.hpp"
#include "module_state.hpp"
#include "py_ref.hpp"

#include "autort/dispatch.h"

namespace pyauto {

enum class Passing : uint8_t { In, InOut, Out };

// A call that the interface's vtable takes exactly as Invoke would make it: no parameter but an
// [out, retval] of a kind a VARIANT holds in place, an HRESULT result, a slot of the interface
// the type information describes.
struct DirectCall {
    int16_t slot = -1;          // index in the vtable; -1: through Invoke only
    VARTYPE result = VT_EMPTY;  // the [retval]'s kind, VT_EMPTY when the call returns nothing
    bool usable() const { return slot >= 0; }
};

// One invoke kind of a member, as its type information declares it.
struct Signature {
    bool known = false;
    uint16_t visible = 0;   // parameters a caller passes: all but the return value and the locale
    uint16_t required = 0;  // of those, the ones that are neither optional nor the parameter array
    bool varArgs = false;   // the last visible parameter takes every further argument
    bool writesBack = false;
    std::vector<Passing> passing;  // per visible parameter
    DirectCall direct;
};

struct Member {
    DISPID id = DISPID_UNKNOWN;
    std::string name;   // as the type information spells it, else as it was first asked for
    uint8_t kinds = 0;  // INVOKE_FUNC | INVOKE_PROPERTYGET | ...; 0 when the type information is silent
    Signature method, get, put, putRef;
    std::unordered_map<std::string, DISPID> namedArguments;  // by lower-cased name

    bool typed() const { return kinds != 0; }
    // A property read that needs no argument: `obj.Name` reads it at once.
    bool plainGet() const { return (kinds & INVOKE_PROPERTYGET) && get.required == 0 && !get.varArgs; }
};

class MemberTable {
public:
    // The table of the object's type (kept in the module instance's tables); null with a Python
    // error set. `remote`: the object is a proxy, whose calls wait for another apartment and so
    // are made without the interpreter lock (here and in the look-ups below).
    static std::shared_ptr<MemberTable> of(ModuleState& state, IDispatch* object, bool remote);

    // The member called `name` (compared as the server compares), looked up once per type.
    // Null with AttributeError set when the object has no such member, another error otherwise.
    Member* find(IDispatch* object, PyObject* name, bool remote) {
        const Recent& recent = recent_[recentSlot(name)];
        return recent.name == name ? recent.member : lookUp(object, name, true, remote);
    }
    // As find, but null with no error when there is no such member.
    Member* findIfAny(IDispatch* object, PyObject* name, bool remote);
    // The member with this DISPID (the default member, _NewEnum).
    Member& byId(DISPID id);
    // The DISPID of the named argument `keyword` of m; false with TypeError or Error set.
    bool namedArgument(IDispatch* object, Member& m, PyObject* keyword, DISPID& id, bool remote);

    const std::string& typeName() const { return typeName_; }
    ITypeInfo* typeInfo() const { return info_.get(); }
    // The interface whose vtable the direct calls use (and whose error information Invoke asks
    // for); IID_NULL when no member can be called directly.
    const IID& vtableIid() const { return vtableIid_; }
    // A new list of the member names the type information gives, for dir().
    PyObject* memberNames() const;

    ModuleState& state() const { return state_; }

private:
    MemberTable(ModuleState& state, ComRef<ITypeInfo> info);
    void readTypeInformation();
    Member* lookUp(IDispatch* object, PyObject* name, bool raise, bool remote);
    static size_t recentSlot(PyObject* name) { return (reinterpret_cast<uintptr_t>(name) >> 4) % kRecent; }

    ModuleState& state_;
    ComRef<ITypeInfo> info_;
    IID vtableIid_ = IID_NULL;
    std::string typeName_ = "IDispatch";
    std::vector<std::string> names_;
    std::unordered_map<DISPID, std::unique_ptr<Member>> byId_;
    std::unordered_map<std::string, Member*> byName_;  // lower-cased
    std::unordered_map<PyObject*, Member*> byInterned_;
    std::vector<PyRef> internedKeys_;  // keeps the keys of byInterned_ (and of recent_) alive
    // The names last looked up, by their address: in front of byInterned_, no hashing.
    struct Recent {
        PyObject* name = nullptr;
        Member* member = nullptr;
    };
    static constexpr size_t kRecent = 16;
    std::array<Recent, kRecent> recent_{};
};

// The tables of one module instance, by the GUID of the type they describe.
class MemberTables {
public:
    std::unordered_map<std::string, std::shared_ptr<MemberTable>> byType;
};

}  // namespace pyauto
