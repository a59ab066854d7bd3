/*
 * Checks the attributes of a parsed declaration against a table of rules, then reads single ones
 * as GUIDs, strings, integers, member ids or versions. Problems go to diag_ with their source
 * position, and the code carries on with a neutral value, so one run can report several. The
 * readers stay silent about a wrong number of arguments because check reports it; a list that
 * skips check loses that error.
 */
#include "attributes.hpp"

#include <set>

#include "compile.hpp"

namespace idlc {

void AttributeReader::check(const Attrs& attrs, std::span<const AttrRule> rules, const std::string& what) {
    std::set<std::string> seen;
    for (const Attr& a : attrs.list) {
        const AttrRule* rule = nullptr;
        for (const AttrRule& r : rules)
            if (a.name == r.name) rule = &r;
        if (!rule) {
            diag_.error(a.loc, "attribute '" + a.name + "' is not allowed on " + what);
            // An unknown attribute has no rule to count arguments against, and its repeats are
            // reported as not allowed, not as given twice.
            continue;
        }
        if (!seen.insert(a.name).second) diag_.error(a.loc, "attribute '" + a.name + "' given twice");
        int n = static_cast<int>(a.args.size());
        if (n < rule->minArgs || n > rule->maxArgs)
            diag_.error(a.loc, "attribute '" + a.name + "' takes " +
                                   (rule->maxArgs == 0 ? std::string("no arguments")
                                                       : std::to_string(rule->maxArgs) + " argument(s)"));
    }
}

// The error takes the caller's loc because a missing attribute has no position of its own.
GUID AttributeReader::requiredGuid(const Attrs& attrs, const Loc& loc, const std::string& what) {
    const Attr* a = attrs.find("uuid");
    if (!a) {
        diag_.error(loc, what + " needs a uuid");
        return GUID{};
    }
    return guidOf(*a);
}

GUID AttributeReader::guidOf(const Attr& a) {
    if (a.args.size() != 1) return GUID{};
    const AttrArg& arg = a.args[0];
    std::optional<GUID> g;
    // An argument of another kind, such as a plain integer, leaves g empty and is reported as
    // malformed.
    if (arg.kind == AttrArg::Uuid || arg.kind == AttrArg::String) g = parseGuid(arg.text);
    if (!g) {
        diag_.error(arg.loc, "malformed uuid");
        return GUID{};
    }
    return *g;
}

std::string AttributeReader::stringAttr(const Attrs& attrs, const char* name) {
    const Attr* a = attrs.find(name);
    if (!a || a->args.size() != 1) return {};
    if (a->args[0].kind != AttrArg::String) {
        diag_.error(a->args[0].loc, std::string(name) + " needs a string");
        return {};
    }
    return a->args[0].text;
}

// The fallback is returned both for an absent attribute and after an error, so the result alone
// doesn't tell them apart.
int64_t AttributeReader::integerAttr(const Attrs& attrs, const char* name, int64_t fallback) {
    const Attr* a = attrs.find(name);
    if (!a || a->args.size() != 1) return fallback;
    if (a->args[0].kind != AttrArg::Integer) {
        diag_.error(a->args[0].loc, std::string(name) + " needs an integer");
        return fallback;
    }
    return a->args[0].integer;
}

std::optional<int32_t> AttributeReader::memberId(const Attrs& attrs) {
    const Attr* a = attrs.find("id");
    if (!a || a->args.size() != 1) return std::nullopt;
    const AttrArg& arg = a->args[0];
    // Accepts signed and unsigned spellings of the same 32 bits: 4294967292 and -4 both come out
    // as -4.
    if (arg.kind != AttrArg::Integer || arg.integer < INT32_MIN || arg.integer > UINT32_MAX) {
        diag_.error(arg.loc, "id needs a 32-bit integer");
        return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(arg.integer));
}

void AttributeReader::version(const Attrs& attrs, uint16_t& major, uint16_t& minor) {
    const Attr* a = attrs.find("version");
    // Without the attribute, major and minor keep what the caller put in them.
    if (!a || a->args.size() != 1) return;
    const std::string& text = a->args[0].text;
    size_t dot = text.find('.');
    try {
        if (a->args[0].kind == AttrArg::Integer || a->args[0].kind == AttrArg::Real) {
            // Works on the number as written, not its value, so 1.10 gives minor 10 and not 1.
            // Without a dot the whole text is the major part and minor is 0.
            unsigned long mj = std::stoul(text.substr(0, dot));
            unsigned long mn = dot == std::string::npos ? 0 : std::stoul(text.substr(dot + 1));
            // stoul accepts a minus sign and wraps the value, so the sign is tested on the text.
            if (mj <= 0xFFFF && mn <= 0xFFFF && text[0] != '-') {
                major = static_cast<uint16_t>(mj);
                minor = static_cast<uint16_t>(mn);
                return;
            }
        }
    } catch (const std::exception&) {
    }
    diag_.error(a->args[0].loc, "version needs the form major.minor");
}

}  // namespace idlc
