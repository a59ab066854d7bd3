// The surface as NUVA.dll's own type library describes it: tlbdump's listing of the file must be
// the text that these tables of members, flags, classes and constants render to. The tables say
// what clients rely on (slot order, member ids, kinds, parameter names and flags, types); a
// change to the IDL that moves any of it fails here.
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/automation/nuva_client.hpp"

namespace nuva::test {
namespace {

// The order matters: member() uses the value as an index into its table of attribute words.
enum class Kind { Get, Put, PutRef, Method };

// A value type as clients see it, in the words of the member tables.
enum class Type { None, String, Boolean, Integer, Long, Variant, VariantArray, DataSet, Collection, SQLDataTypes };

// One parameter as param() prints it. DoConnection's {"lUseCnID", Type::Long, true, true} becomes
// "[in, out, optional, defaultvalue(0)] long* lUseCnID"; a property's new value has no name and
// ends after its type.
struct Param {
    const char* name;  // "" = no name in the type library
    Type type;
    bool byRef = false;     // in and out
    bool optional = false;  // optional with the default value 0
};

// One vtable entry. A property with a getter and a setter takes two rows with the same name and
// id, and each row has its own slot.
struct Member {
    const char* name;
    Kind kind;
    // 0 is DISPID_VALUE, the default member, which a client reaches by using the object without
    // naming a member.
    uint32_t id;
    std::vector<Param> params;
    Type result = Type::None;       // methods and gets
    const char* resultName = "";    // the result parameter's name, when it has one
    bool vararg = false;            // the last parameter takes the remaining arguments
};

struct Interface {
    const char* name;
    const char* uuid;
    std::vector<Member> members;
};

// Row order is vtable order, so moving or inserting a row changes the slot of those after it. The
// first row gets slot 7 and the 24 rows end at slot 30, which makes a vtable of 31 slots. Setters
// stand before getters here, as in RowSet_Size at slots 10 and 11.
const Interface kConnection{
    "_ODBCConnection",
    "278B1C55-6287-4584-80B5-2754878554DF",
    {
        {"Busy", Kind::Get, 0x68030009, {}, Type::Boolean},
        {"Configure", Kind::Method, 0x6003000A, {}},
        {"ExecDirect", Kind::Method, 0x6003000B, {{"sSQL", Type::String, true}}, Type::Boolean},
        {"RowSet_Size", Kind::Put, 0x68030008, {{"", Type::Integer}}},
        {"RowSet_Size", Kind::Get, 0x68030008, {}, Type::Integer},
        {"OpenDataSet", Kind::Method, 0x60030012,
         {{"sSQL", Type::String}, {"SQLParams", Type::VariantArray, true}}, Type::DataSet, "", true},
        {"WorkStationID", Kind::Get, 0x68030007, {}, Type::String},
        {"TimeOut", Kind::Put, 0x68030006, {{"", Type::Long}}},
        {"TimeOut", Kind::Get, 0x68030006, {}, Type::Long},
        {"CloseConnection", Kind::Method, 0x60030017, {}, Type::Boolean},
        {"ConnectionStr", Kind::Put, 0x68030005, {{"", Type::String}}},
        {"ConnectionStr", Kind::Get, 0x68030005, {}, Type::String},
        {"DoConnection", Kind::Method, 0x60030018, {{"lUseCnID", Type::Long, true, true}}, Type::Boolean},
        {"ConectionID", Kind::Get, 0, {}, Type::Long},
        {"Server", Kind::Put, 0x68030004, {{"", Type::String}}},
        {"Server", Kind::Get, 0x68030004, {}, Type::String},
        {"Database", Kind::Put, 0x68030003, {{"", Type::String}}},
        {"Database", Kind::Get, 0x68030003, {}, Type::String},
        {"DSN", Kind::Put, 0x68030002, {{"", Type::String}}},
        {"DSN", Kind::Get, 0x68030002, {}, Type::String},
        {"Password", Kind::Put, 0x68030001, {{"", Type::String}}},
        {"Password", Kind::Get, 0x68030001, {}, Type::String},
        {"UserID", Kind::Put, 0x68030000, {{"", Type::String}}},
        {"UserID", Kind::Get, 0x68030000, {}, Type::String},
    }};

// Nine rows fill slots 7 to 15. Name has id 0, so it is the default member of a data set.
const Interface kDataSet{"_DataSet",
                         "08B07736-9408-4A38-A1F3-5BB9B147CEE4",
                         {
                             {"CloseStmt", Kind::Method, 0x60030004, {}},
                             {"Columns", Kind::Get, 0x68030003, {}, Type::Collection},
                             {"Name", Kind::Put, 0, {{"", Type::String}}},
                             {"Name", Kind::Get, 0, {}, Type::String},
                             {"EOF", Kind::Get, 0x68030002, {}, Type::Boolean},
                             {"MovePrev", Kind::Method, 0x60030006, {}},
                             {"MoveNext", Kind::Method, 0x60030007, {}},
                             {"MoveLast", Kind::Method, 0x60030009, {}},
                             {"MoveFirst", Kind::Method, 0x6003000A, {}},
                         }};

// oParent differs from the other properties in two ways: its setter takes an object reference and
// is a propputref, and its getter's result parameter has a name. The getter's parameter therefore
// prints as "[out, retval] _DataSet** oParent", one asterisk from the object type and one for the
// result.
const Interface kDataColumn{"_DataColumn",
                            "1524411C-E85A-4E96-890E-51F33646931B",
                            {
                                {"oParent", Kind::Get, 0x4003000B, {}, Type::DataSet, "oParent"},
                                {"oParent", Kind::PutRef, 0x4003000B, {{"", Type::DataSet}}},
                                {"FirstRow", Kind::Get, 0x68030003, {}, Type::Variant},
                                {"Value", Kind::Get, 0x68030002, {}, Type::Variant},
                                {"Length", Kind::Get, 0x68030001, {}, Type::Long},
                                {"Name", Kind::Get, 0, {}, Type::String},
                                {"ColumnDataType", Kind::Get, 0x68030000, {}, Type::SQLDataTypes},
                            }};

// A class entry for coclass(). A class with creatable false prints the "noncreatable" attribute
// and type flags of 0, and a null source leaves out the source line.
struct Coclass {
    const char* name;
    const char* uuid;
    bool creatable;
    const char* defaultInterface;
    const char* source;  // the default source interface, or null
};

const Coclass kConnectionClass{"ODBCConnection", "86E6213A-1734-4846-9F74-F1D480BED53D", true, "_ODBCConnection",
                               "__ODBCConnection"};
const Coclass kDataSetClass{"DataSet", "A90D245D-7F64-4F93-87B7-F26581C912A1", false, "_DataSet", nullptr};
const Coclass kDataColumnClass{"DataColumn", "719A7999-BB65-4101-A061-A1E96BF6715D", false, "_DataColumn", nullptr};

// The position counts as well as the value: enumeration() derives each constant's id from its
// index, so SQLChar at index 1 has id 0x40000001 although its value is also 1 only by its own
// entry. New constants inserted in the middle would shift the ids after them.
const std::pair<const char*, int32_t> kSqlDataTypes[] = {
    {"SQLSysName", -9}, {"SQLChar", 1},       {"SQLNumeric", 2}, {"SQLDecimal", 3}, {"SQLInteger", 4},
    {"SQLSmallInt", 5}, {"SQLFloat", 6},      {"SQLReal", 7},    {"SQLDouble", 8},  {"SQLDate", 9},
    {"SQLTime", 10},    {"SQLTimeStamp", 11}, {"SQLVarchar", 12}};

// Printed in this order, which has to match the order in the version block's listing.
const std::pair<const char*, const char*> kVersionStrings[] = {
    {"FileVersion", NUVA_VERSION_TEXT},
    {"ProductVersion", NUVA_VERSION_TEXT},
    {"FileDescription", "Dravik ODBC Data Objects"},
    {"ProductName", "Dravik ODBC Data Objects"},
    {"InternalName", "NUVA"},
    {"OriginalFilename", "NUVA.dll"},
    {"OLESelfRegister", ""},
};

// Type flags, as the type library stores them.
constexpr unsigned kCanCreate = 0x2, kHidden = 0x10, kDual = 0x40, kNonExtensible = 0x80, kOleAutomation = 0x100,
                   kDispatchable = 0x1000;

// ---- Rendering, in tlbdump's layout. ----

std::string hex(uint32_t v, int digits) {
    // The widest value printed here is "0x" with eight digits, ten characters and the terminator,
    // so 16 is enough. The digits argument is a minimum width filled with zeros: hex(0x40, 4)
    // gives "0x0040".
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// Gives the type without the asterisk of an out or by-reference parameter; param() and member()
// add that. An object type already carries one, so a returned data set ends up with two.
std::string typeText(Type t) {
    switch (t) {
    case Type::String: return "BSTR";
    case Type::Boolean: return "VARIANT_BOOL";
    case Type::Integer: return "short";
    case Type::Long: return "long";
    case Type::Variant: return "VARIANT";
    case Type::VariantArray: return "SAFEARRAY(VARIANT)";
    case Type::DataSet: return "_DataSet*";  // object types are references
    case Type::Collection: return "Collection*";
    case Type::SQLDataTypes: return "SQLDataTypes";
    case Type::None: break;
    }
    return "void";
}

// A by-reference parameter changes in two places, the direction flags and the extra asterisk, and
// both must agree with the listing. OpenDataSet's second parameter renders as "[in, out]
// SAFEARRAY(VARIANT)* SQLParams".
std::string param(const Param& p) {
    std::string flags = p.byRef ? "in, out" : "in";
    if (p.optional) flags += ", optional, defaultvalue(0)";
    std::string text = "[" + flags + "] " + typeText(p.type) + (p.byRef ? "*" : "");
    return *p.name ? text + " " + p.name : text;
}

// Renders the attribute line and the signature line of one vtable entry. Busy, the first
// connection member, gives "[id(0x68030009), propget]  // slot 7" and then "HRESULT Busy([out,
// retval] VARIANT_BOOL*);". The help string is absent because withoutMemberHelp() takes it out of
// the actual listing.
std::string member(const Member& m, int slot) {
    // Indexed by Kind. A method's entry is empty, as it has no accessor attribute, and the test
    // below then adds no comma either.
    static const char* const kinds[] = {"propget", "propput", "propputref", ""};
    std::string attrs = "id(" + hex(m.id, 8) + ")";
    if (*kinds[int(m.kind)]) attrs += std::string(", ") + kinds[int(m.kind)];
    if (m.vararg) attrs += ", vararg";
    std::vector<std::string> params;
    for (const Param& p : m.params) params.push_back(param(p));
    // Every member returns an HRESULT, so its value travels as a last parameter. It is appended
    // after the declared ones, and a member of type None gets none at all.
    if (m.result != Type::None)
        params.push_back("[out, retval] " + typeText(m.result) + "*" + (*m.resultName ? std::string(" ") + m.resultName : ""));
    std::string list;
    for (size_t i = 0; i < params.size(); ++i) list += (i ? ", " : "") + params[i];
    return "        [" + attrs + "]  // slot " + std::to_string(slot) + "\n        HRESULT " + m.name + "(" + list +
           ");\n";
}

// Puts a comma after each attribute but the last, so callers pass the bare texts in the order
// tlbdump lists them.
std::string attributes(const std::vector<std::string>& attrs) {
    std::string out = "    [\n";
    for (size_t i = 0; i < attrs.size(); ++i) out += "        " + attrs[i] + (i + 1 < attrs.size() ? "," : "") + "\n";
    return out + "    ]\n";
}

// Renders an interface with its members. The flags are the same for the three interfaces and add
// up to 0x10 + 0x40 + 0x80 + 0x100 + 0x1000 = 0x11D0; the attribute words repeat them in text, so
// the two have to be changed together.
std::string dualInterface(const Interface& i) {
    const int inherited = 7;  // IUnknown's three entries and IDispatch's four
    std::string out = "    // TKIND_DISPATCH (dual), TYPEFLAGS " +
                      hex(kHidden | kDual | kNonExtensible | kOleAutomation | kDispatchable, 4) + "\n" +
                      attributes({"uuid(" + std::string(i.uuid) + ")", "version(1.0)", "hidden", "dual",
                                  "nonextensible", "oleautomation"}) +
                      "    interface " + i.name + " : IDispatch\n    {\n" + "        // " +
                      std::to_string(i.members.size()) + " members, vtable of " +
                      std::to_string(inherited + i.members.size()) + " slots\n";
    // A row's slot is its index plus the inherited entries: OpenDataSet at index 5 is slot 12.
    for (size_t k = 0; k < i.members.size(); ++k) out += member(i.members[k], int(inherited + k));
    return out + "    };\n";
}

// Creatability shows twice, in the flags (0x0002 or 0x0000) and in the attribute, which appears
// only when the class cannot be created.
std::string coclass(const Coclass& c) {
    std::vector<std::string> attrs = {"uuid(" + std::string(c.uuid) + ")", "version(1.0)"};
    if (!c.creatable) attrs.push_back("noncreatable");
    std::string out = "    // TKIND_COCLASS, TYPEFLAGS " + hex(c.creatable ? kCanCreate : 0, 4) + "\n" +
                      attributes(attrs) + "    coclass " + c.name + "\n    {\n" + "        [default] interface " +
                      c.defaultInterface + ";\n";
    if (c.source) out += std::string("        [default, source] dispinterface ") + c.source + ";\n";
    return out + "    };\n";
}

// Written out as text because it has a different form from the tables' interfaces: a pure
// dispinterface is called through Invoke, so its method has no slot and returns void. Its flags
// are 0x10 + 0x80 + 0x1000 = 0x1090, with neither the dual nor the oleautomation bit.
std::string eventInterface() {
    return "    // TKIND_DISPATCH, TYPEFLAGS " + hex(kHidden | kNonExtensible | kDispatchable, 4) + "\n" +
           attributes({"uuid(F0DC66BD-DF95-49B5-AACE-54882C10B46B)", "version(1.0)", "hidden", "nonextensible"}) +
           "    dispinterface __ODBCConnection\n    {\n    properties:\n    methods:\n"
           "        [id(0x00000001)]\n        void BeforeConnect();\n    };\n";
}

// The comma has to come before the trailing id comment, and the last constant has none. The first
// line comes out as [helpstring("SQLSysName")] SQLSysName = -9,  // id 0x40000000.
std::string enumeration() {
    std::string out = "    // TKIND_ENUM, TYPEFLAGS 0x0000\n" +
                      attributes({"uuid(D85FC6B6-0730-4099-ADAD-573FB74991F7)", "version(1.0)"}) +
                      "    typedef enum SQLDataTypes {\n";
    const size_t n = std::size(kSqlDataTypes);
    for (size_t k = 0; k < n; ++k) {
        const auto& [name, value] = kSqlDataTypes[k];
        // Each constant's help string is its own name.
        out += std::string("        [helpstring(\"") + name + "\")] " + name + " = " + std::to_string(value) +
               (k + 1 < n ? "," : "") + "  // id " + hex(0x40000000u + uint32_t(k), 8) + "\n";
    }
    return out + "    } SQLDataTypes;\n";
}

// Builds the whole text the test compares: version block, library header, then the types.
// NUVA_VERSION is joined to its neighbours at compile time, so it must remain a string literal
// macro.
std::string expectedListing() {
    std::string out = "// version block\n//     FILEVERSION " NUVA_VERSION "\n//     PRODUCTVERSION " NUVA_VERSION "\n"
                      "//     LANGUAGE 0x0409, CODEPAGE 1200\n";
    for (const auto& [key, value] : kVersionStrings)
        out += std::string("//     \"") + key + "\" = \"" + value + "\"\n";
    out += "\n// syskind win32, LIBFLAGS 0x0000\n[\n    uuid(42CE598E-3813-4BEF-BA23-A644A9A79872),\n"
           "    version(1.0),\n    lcid(0x0409),\n    helpstring(\"Dravik ODBC Data Objects\")\n]\n"
           "library NUVA\n{\n"
           "    importlib(\"stdole2.tlb\");  // stdole 2.0 {00020430-0000-0000-C000-000000000046}\n\n";
    // The eight type descriptions, in this order.
    const std::string types[] = {dualInterface(kConnection), coclass(kConnectionClass), dualInterface(kDataSet),
                                 coclass(kDataSetClass),     dualInterface(kDataColumn), coclass(kDataColumnClass),
                                 eventInterface(),           enumeration()};
    // A blank line separates two types, with none before the first or after the last.
    for (size_t k = 0; k < std::size(types); ++k) out += (k ? "\n" : "") + types[k];
    return out + "};\n";
}

// Lines of two texts side by side from the first difference, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected), a(actual);
    std::string le, la;
    for (int line = 1;; ++line) {
        // The single | is deliberate: both streams must advance on each round, while || would skip
        // the second read whenever the first succeeded and leave the texts out of step.
        bool more = bool(std::getline(e, le)) | bool(std::getline(a, la));
        if (!more) return "identical";
        if (le != la) return "line " + std::to_string(line) + ":\n  expected: " + le + "\n  actual:   " + la;
        // A stream that has already ended leaves its string untouched, so without clearing, the
        // last line of the shorter text would be compared again with each further line of the
        // longer one.
        le.clear();
        la.clear();
    }
}

// The members' help strings are the user's guide's, not part of the surface the tables fix: they
// are taken out of the listing here, after a check that every member has one (on its first
// accessor; tlbdump repeats none on a property's later accessors).
// The line without its ", helpstring("...")" (the string as tlbdump quotes it); nullopt when it
// has none.
std::optional<std::string> withoutHelp(const std::string& line) {
    const std::string start = ", helpstring(\"";
    const size_t from = line.find(start);
    if (from == std::string::npos) return std::nullopt;
    // Walks to the closing quote, taking a backslash and the character after it as one step, so
    // that an escaped quote inside the help text does not end it.
    size_t i = from + start.size();
    while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
    // Keeps what surrounds the attribute, such as the "]  // slot 7" behind it. The min guards a
    // string that never closes, where i + 2 lies past the end and substr would throw.
    return line.substr(0, from) + line.substr(std::min(line.size(), i + 2));  // past the quote and ")"
}

std::string withoutMemberHelp(const std::string& listing) {
    // Matches the attribute lines of members only. The enumeration's constants start with
    // "[helpstring(" and so keep their help strings, which the expected text includes.
    const std::string member = "        [id(";
    std::istringstream in(listing);
    std::string out;
    std::set<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        // Ids are unique only within one interface: 0x68030003 is Database, Columns and FirstRow
        // in turn. Without the reset, a missing help string on the later ones would go unnoticed.
        if (line.rfind("    interface ", 0) == 0 || line.rfind("    dispinterface ", 0) == 0) seen.clear();
        if (line.rfind(member, 0) == 0) {
            std::optional<std::string> bare = withoutHelp(line);
            // The ten characters after the prefix are the id, as in "0x68030008". insert reports
            // true the first time, so RowSet_Size must have help on its setter, and its getter may
            // go without.
            if (seen.insert(line.substr(member.size(), 10)).second) {
                EXPECT_TRUE(bare) << "a member without a help string: " << line;
            }
            if (bare) line = *bare;
        }
        // getline drops the newline, so it is put back; a last line without one gains one.
        out += line + "\n";
    }
    return out;
}

// Compares the text as a whole, so an extra, missing or reordered line fails just as a changed one
// does. runTool merges stderr into the output, which means a message from tlbdump also counts as a
// difference.
TEST(TypeLibrary, TlbdumpOfNuvaDllShowsTheSurface) {
    ToolRun dump = runTool(TLBDUMP_PATH, {"--version-block", NUVA_DLL_PATH});
    // Stops here on failure, since comparing the output of a failed run would only bury the tool's
    // own message.
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    const std::string expected = expectedListing();
    const std::string actual = withoutMemberHelp(dump.output);
    EXPECT_EQ(actual, expected) << firstDifference(expected, actual);
}

}  // namespace
}  // namespace nuva::test
