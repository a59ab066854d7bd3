// The attributes of a definition: which ones each construct may carry, and reading their values.
// Every malformed attribute is reported, and reading it then gives the fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ast.hpp"
#include "autort/typelib_image.hpp"

namespace idlc {

// One row of a rule table: an attribute's name with the fewest and the most arguments it may have.
// {"uuid", 1, 1} asks for exactly one argument, while {"hidden", 0, 0} is a bare flag. Accepting a
// new attribute takes a row here; giving it an effect also takes code in the builder that reads
// it.
struct AttrRule {
    const char* name;
    int minArgs;
    int maxArgs;
};

// The attributes each construct accepts.
namespace attrs {
inline constexpr AttrRule kLibrary[] = {{"uuid", 1, 1},       {"version", 1, 1},     {"lcid", 1, 1},
                                        {"helpstring", 1, 1}, {"helpfile", 1, 1},    {"helpcontext", 1, 1},
                                        {"restricted", 0, 0}, {"hidden", 0, 0},      {"control", 0, 0}};
// object, odl, local and pointer_default are accepted, but the interface's layout sets no type
// flag for them. hidden, restricted, nonextensible, oleautomation and dual each set at least one.
inline constexpr AttrRule kInterface[] = {
    {"uuid", 1, 1},          {"version", 1, 1},       {"helpstring", 1, 1},    {"helpcontext", 1, 1},
    {"hidden", 0, 0},        {"dual", 0, 0},          {"nonextensible", 0, 0}, {"oleautomation", 0, 0},
    {"restricted", 0, 0},    {"object", 0, 0},        {"odl", 0, 0},           {"local", 0, 0},
    {"pointer_default", 1, 1}};
// dual and oleautomation have no row here, so a dispinterface that carries one of them is
// reported.
inline constexpr AttrRule kDispinterface[] = {{"uuid", 1, 1},       {"version", 1, 1},       {"helpstring", 1, 1},
                                              {"helpcontext", 1, 1}, {"hidden", 0, 0},        {"nonextensible", 0, 0},
                                              {"restricted", 0, 0}};
inline constexpr AttrRule kProperty[] = {{"id", 1, 1},          {"readonly", 0, 0},   {"helpstring", 1, 1},
                                         {"helpcontext", 1, 1}, {"hidden", 0, 0},     {"restricted", 0, 0},
                                         {"bindable", 0, 0},    {"nonbrowsable", 0, 0}};
inline constexpr AttrRule kMember[] = {
    {"id", 1, 1},           {"propget", 0, 0},     {"propput", 0, 0},         {"propputref", 0, 0},
    {"vararg", 0, 0},       {"helpstring", 1, 1},  {"helpcontext", 1, 1},     {"hidden", 0, 0},
    {"restricted", 0, 0},   {"nonbrowsable", 0, 0}, {"defaultcollelem", 0, 0}, {"bindable", 0, 0},
    {"requestedit", 0, 0},  {"displaybind", 0, 0}, {"defaultbind", 0, 0},     {"uidefault", 0, 0},
    {"immediatebind", 0, 0}, {"source", 0, 0},     {"replaceable", 0, 0}};
inline constexpr AttrRule kParameter[] = {
    {"in", 0, 0}, {"out", 0, 0}, {"retval", 0, 0}, {"optional", 0, 0}, {"defaultvalue", 1, 1}};
// noncreatable works in reverse: the layout sets TYPEFLAG_FCANCREATE when it is absent.
inline constexpr AttrRule kCoclass[] = {
    {"uuid", 1, 1},       {"version", 1, 1},     {"helpstring", 1, 1},  {"helpcontext", 1, 1},
    {"hidden", 0, 0},     {"noncreatable", 0, 0}, {"restricted", 0, 0}, {"appobject", 0, 0},
    {"control", 0, 0},    {"licensed", 0, 0},    {"aggregatable", 0, 0}};
inline constexpr AttrRule kCoclassMember[] = {
    {"default", 0, 0}, {"source", 0, 0}, {"restricted", 0, 0}, {"defaultvtable", 0, 0}};
inline constexpr AttrRule kEnum[] = {{"uuid", 1, 1},       {"version", 1, 1}, {"helpstring", 1, 1},
                                     {"helpcontext", 1, 1}, {"hidden", 0, 0},  {"restricted", 0, 0},
                                     {"public", 0, 0},      {"v1_enum", 0, 0}};
inline constexpr AttrRule kEnumConstant[] = {{"helpstring", 1, 1}, {"helpcontext", 1, 1}};
}  // namespace attrs

class AttributeReader {
public:
    explicit AttributeReader(Diagnostics& diag) : diag_(diag) {}

    // Reports an attribute that `what` may not carry, one given twice, and a wrong argument count.
    void check(const Attrs& attrs, std::span<const AttrRule> rules, const std::string& what);

    // The caller gives the place and the name of the construct, because an attribute that is
    // missing has no location of its own to report.
    GUID requiredGuid(const Attrs& attrs, const Loc& loc, const std::string& what);
    // For a uuid attribute already found, as with an enum, where having none is allowed.
    GUID guidOf(const Attr& a);
    std::string stringAttr(const Attrs& attrs, const char* name);
    // The result has 64 bits; the layout narrows it to uint32_t for lcid and helpcontext, with 0
    // as the fallback.
    int64_t integerAttr(const Attrs& attrs, const char* name, int64_t fallback);
    // nullopt keeps a missing id apart from an id of 0, which is a valid dispatch id.
    std::optional<int32_t> memberId(const Attrs& attrs);
    // Leaves major and minor as they are when there is no valid version.
    void version(const Attrs& attrs, uint16_t& major, uint16_t& minor);

private:
    // Held by reference, so it must outlive the reader.
    Diagnostics& diag_;
};

}  // namespace idlc
