// One table of calls, run through both bindings against the real SQLite and PostgreSQL drivers:
// a connection created by its programmatic identifier connects, creates and fills a table, opens
// data sets with and without values, reads them through Columns, and fails in the documented
// ways, each failure with its number, source and description.
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "tests/automation/bindings.hpp"

namespace nuva::test {
namespace {

// The SQL of a step names its table %T, which each run makes its own.
struct Database {
    // Becomes part of the generated test name, so it may hold letters and digits only.
    const char* name;
    // A function, because the string depends on the test's directory and on the environment, which
    // are read only when the test runs.
    rt::String (*connectionString)(const TempDir&);
};

// The database file lies in the test's own directory, so runs share no data.
rt::String sqlite(const TempDir& dir) {
    return u"DRIVER=" + requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
           rt::fromUtf8((dir.path() / "surface.db").string());
}
// The directory is not needed here. The database is a shared one, which is why each run has its
// own table name and drops the table at the end.
rt::String postgres(const TempDir&) { return requireEnvText("NUVA_TEST_PG_CONNSTR"); }

const Database kDatabases[] = {{"SQLite", sqlite}, {"PostgreSQL", postgres}};

// An argument: a literal value, or a client variable (by reference when `byRef`).
struct Arg {
    // Used only when variable is null.
    rt::Variant value;
    // A name in the runner's variable map; the entry itself is passed, so a call by reference can
    // change it for later steps.
    const char* variable = nullptr;
    bool byRef = false;
};
// val passes a literal, var a client variable by value and ref a client variable by reference.
Arg val(rt::Variant v) { return Arg{std::move(v)}; }
Arg var(const char* name) { return Arg{{}, name, false}; }
Arg ref(const char* name) { return Arg{{}, name, true}; }

// Call invokes a member through the binding; Assign only sets a client variable and touches no
// object.
enum class Kind { Call, Assign };

// One row of the table. The helpers below fill it by position, so a field inserted or moved here
// has to be followed in each of them.
struct Step {
    const char* what;
    Kind kind;
    const char* target;  // the variable holding the object called (Assign: the variable set)
    // For Assign this carries the new text of the variable instead of a member's name.
    const char16_t* member;
    Access access;
    std::vector<Arg> args;
    // Expected: the result as describe() writes it ("" = not checked, "=v" = as variable v), or
    // the failure.
    std::string result;
    // Compared for every call. With anything but S_OK the step is a failure, and result,
    // sameObjectAs and store are not looked at.
    HRESULT number = S_OK;
    // For source and description, null means not checked.
    const char16_t* source = nullptr;
    const char16_t* description = nullptr;  // a prefix of the description
    const char* store = nullptr;            // keeps the result in this variable
    const char* sameObjectAs = nullptr;     // the result is this variable's object
    // Checked after successful and failed calls alike.
    const char* variable = nullptr;         // after the call, this variable reads `variableText`
    const char16_t* variableText = nullptr;
    bool lateOnly = false;                  // names and dispatch ids only late binding has
};

// A step that must succeed. An empty result leaves the value unchecked, and store hands it on to
// later steps.
Step call(const char* what, const char* target, const char16_t* member, Access access, std::vector<Arg> args,
          std::string result, const char* store = nullptr) {
    return Step{what, Kind::Call, target, member, access, std::move(args), std::move(result), S_OK,
                nullptr, nullptr, store};
}
// A step that must fail with this number. The fields for variables and lateOnly are set afterwards
// on the returned step where they are needed.
Step fails(const char* what, const char* target, const char16_t* member, Access access, std::vector<Arg> args,
           HRESULT number, const char16_t* source, const char16_t* description) {
    return Step{what, Kind::Call, target, member, access, std::move(args), "", number, source, description};
}
// Access::Get only fills the position; the runner handles Assign before it reads it.
Step assign(const char* variable, const char16_t* text) {
    return Step{"client variable", Kind::Assign, variable, text, Access::Get, {}, ""};
}

const char16_t kCn[] = u"NUVA.ODBCConnection";
const char16_t kDs[] = u"NUVA.DataSet";

// The steps form one script on one connection and their order matters: later steps use objects,
// rows and variables left by earlier ones. For example, "ds" is stored by the first OpenDataSet
// and is then the target of the steps that read, move and close it.
std::vector<Step> table() {
    std::vector<Step> t = {
        call("assign a connection string", "cn", u"ConnectionStr", Access::Put, {var("connect")}, ""),
        call("DoConnection without an argument connects", "cn", u"DoConnection", Access::Method, {}, "Bool:True"),
        call("DoConnection with a Long variable by reference", "cn", u"DoConnection", Access::Method, {ref("zero")},
             "Bool:True"),
        call("DoConnection with a number by value", "cn", u"DoConnection", Access::Method, {val(0.0)}, "Bool:True"),
        call("ConectionID", "cn", u"ConectionID", Access::Get, {}, "", "id"),
        call("the connection as a value is ConectionID", "cn", u"", Access::Value, {}, "=id"),
        call("names in any case", "cn", u"conectionid", Access::Get, {}, "=id"),
        call("TimeOut round trip", "cn", u"TIMEOUT", Access::Put, {val(int32_t(7))}, ""),
        call("TimeOut read back", "cn", u"timeout", Access::Get, {}, "I4:7"),
    };

    // The empty description is a prefix of every text and the source is null, so only the number
    // is really checked.
    Step unknown = fails("ConnectionID with two n's is no member", "cn", u"ConnectionID", Access::Get, {},
                         DISP_E_UNKNOWNNAME, nullptr, u"");
    unknown.lateOnly = true;
    t.push_back(unknown);

    t.push_back(assign("sql", u"CREATE TABLE %T (id INTEGER, name VARCHAR(20), price FLOAT)"));
    t.push_back(call("ExecDirect creates the table", "cn", u"ExecDirect", Access::Method, {ref("sql")}, "Bool:True"));
    // The table has no rows yet, so the update changes nothing and must still report True.
    t.push_back(call("ExecDirect with a string by value", "cn", u"ExecDirect", Access::Method,
                     {val(u"UPDATE %T SET price = price WHERE id = 0")}, "Bool:True"));
    // A lone surrogate has no form in the narrow code page: the client's variable comes back with
    // the replacement character the driver saw.
    t.push_back(assign("sql", u"INSERT INTO %T VALUES (1, 'a\xD800z', 2.5)"));
    Step changed = call("ExecDirect changes the client's variable", "cn", u"ExecDirect", Access::Method,
                        {ref("sql")}, "Bool:True");
    // The step passes only if the variable itself was rewritten, from the lone surrogate to a
    // question mark.
    changed.variable = "sql";
    changed.variableText = u"INSERT INTO %T VALUES (1, 'a?z', 2.5)";
    t.push_back(changed);
    // The variable is set anew for each statement, since the call before may have changed it.
    t.push_back(assign("sql", u"INSERT INTO %T VALUES (2, 'pear', 0.75)"));
    t.push_back(call("second row", "cn", u"ExecDirect", Access::Method, {ref("sql")}, "Bool:True"));
    t.push_back(assign("sql", u"INSERT INTO %T VALUES (3, 'plum', 1)"));
    t.push_back(call("third row", "cn", u"ExecDirect", Access::Method, {ref("sql")}, "Bool:True"));

    // ORDER BY fixes the row sequence that the following steps rely on: "a?z" first, then "pear".
    t.push_back(call("OpenDataSet with the SQL alone", "cn", u"OpenDataSet", Access::Method,
                     {val(u"SELECT id, name, price FROM %T ORDER BY id")}, "Dispatch", "ds"));
    t.push_back(call("Busy while a set is open", "cn", u"Busy", Access::Get, {}, "Bool:True"));
    t.push_back(call("a set as a value is its Name", "ds", u"", Access::Value, {}, "BSTR:"));
    t.push_back(call("Name put", "ds", u"Name", Access::Put, {val(u"fruit")}, ""));
    t.push_back(call("and read as a value", "ds", u"", Access::Value, {}, "BSTR:fruit"));
    t.push_back(call("EOF on the first row", "ds", u"EOF", Access::Get, {}, "Bool:False"));
    t.push_back(call("Columns", "ds", u"Columns", Access::Get, {}, "Dispatch", "cols"));
    t.push_back(call("Count", "cols", u"Count", Access::Get, {}, "I4:3"));
    t.push_back(call("_NewEnum walks the columns in order", "cols", u"_NewEnum", Access::Enumerate, {},
                     "BSTR:id|name|price"));
    // The column is fetched once, on the first row, and kept; the steps after MoveNext read
    // through this same object.
    t.push_back(call("a column by name in any case", "cols", u"Item", Access::Get, {val(u"NaMe")}, "Dispatch", "col"));
    t.push_back(call("a column as a value is its Name", "col", u"", Access::Value, {}, "BSTR:name"));
    t.push_back(call("Value of the text column", "col", u"Value", Access::Get, {}, "BSTR:a?z"));
    t.push_back(call("FirstRow", "col", u"FirstRow", Access::Get, {}, "BSTR:a?z"));
    // Held in a variable because the same check is repeated further down.
    Step parent = call("oParent is the set", "col", u"oParent", Access::Get, {}, "Dispatch");
    parent.sameObjectAs = "ds";
    t.push_back(parent);
    // Positions count from 1, so this is the id column.
    t.push_back(call("a column by position", "cols", u"Item", Access::Get, {val(int32_t(1))}, "Dispatch", "idcol"));
    // The column was created as INTEGER, yet its value arrives as a Double: R8:1 and not I4:1.
    t.push_back(call("numbers read as Double", "idcol", u"Value", Access::Get, {}, "R8:1"));
    t.push_back(call("ColumnDataType", "idcol", u"ColumnDataType", Access::Get, {}, "I4:4"));
    t.push_back(call("MoveNext", "ds", u"MoveNext", Access::Method, {}, ""));
    // The column object was not fetched again: Value moves with the set, while FirstRow in the
    // next step keeps the text of row one.
    t.push_back(call("Value follows the row", "col", u"Value", Access::Get, {}, "BSTR:pear"));
    t.push_back(call("FirstRow stays", "col", u"FirstRow", Access::Get, {}, "BSTR:a?z"));
    t.push_back(call("CloseStmt", "ds", u"CloseStmt", Access::Method, {}, ""));
    t.push_back(call("not busy once closed", "cn", u"Busy", Access::Get, {}, "Bool:False"));
    t.push_back(fails("a closed set refuses EOF", "ds", u"EOF", Access::Get, {}, static_cast<HRESULT>(0x80040028),
                      kDs, u"Object already discarded!!"));
    // Late binding hands over only what answers the parameter's interface.
    Step foreign = fails("oParent takes data sets only", "col", u"oParent", Access::PutRef, {var("cn")},
                         DISP_E_TYPEMISMATCH, nullptr, nullptr);
    foreign.lateOnly = true;
    t.push_back(foreign);
    // The same step under a new label shows that the refused assignment left oParent alone, and
    // that the closed set is still its parent.
    parent.what = "and oParent is still the set";
    t.push_back(parent);
    t.push_back(call("oParent put to Nothing", "col", u"oParent", Access::PutRef, {val(rt::Variant(static_cast<IUnknown*>(nullptr)))}, ""));
    t.push_back(call("and read back", "col", u"oParent", Access::Get, {}, "Dispatch:null"));

    // Only row 2 has this id, name and price together, so values bound in another order would not
    // find it. The price 0.75 is exact in binary, which makes the equality dependable.
    t.push_back(call("OpenDataSet with three values, in the order given", "cn", u"OpenDataSet", Access::Method,
                     {val(u"SELECT name FROM %T WHERE id = ? AND name = ? AND price = ?"), val(int32_t(2)),
                      val(u"pear"), val(0.75)},
                     "Dispatch", "ds2"));
    t.push_back(call("the one matching row", "ds2", u"Columns", Access::Get, {}, "Dispatch", "cols2"));
    t.push_back(call("its column", "cols2", u"Item", Access::Get, {val(u"name")}, "Dispatch", "col2"));
    t.push_back(call("holds pear", "col2", u"Value", Access::Get, {}, "BSTR:pear"));
    // The set has a single row, so one MoveNext is enough to pass the end.
    t.push_back(call("MoveNext to the end", "ds2", u"MoveNext", Access::Method, {}, ""));
    t.push_back(call("EOF at the end", "ds2", u"EOF", Access::Get, {}, "Bool:True"));
    t.push_back(call("Value is Empty after the end", "col2", u"Value", Access::Get, {}, "Empty"));
    t.push_back(call("close it", "ds2", u"CloseStmt", Access::Method, {}, ""));

    // The statement has one placeholder and the call brings no values. The expected number is
    // 0x80040000 plus the error number 9.
    t.push_back(fails("a placeholder without a value: the platform's error 9, re-raised", "cn", u"OpenDataSet",
                      Access::Method, {val(u"SELECT name FROM %T WHERE id = ?")}, static_cast<HRESULT>(0x80040009),
                      kCn, u"Subscript out of range"));
    // The statement reached the driver, so the client's variable holds what the driver saw, failure or not.
    t.push_back(assign("sql", u"SELECT 'a\xD800z' FROM %T_missing"));
    // Only the start of the description is given, because what follows comes from the driver and
    // differs between databases.
    Step failedChanged = fails("a failed ExecDirect still changes the client's variable", "cn", u"ExecDirect",
                               Access::Method, {ref("sql")}, static_cast<HRESULT>(0x80040032), kCn,
                               u"Error Executing SQL Statement\r\nODBC [State::");
    // The runner compares the variable before it leaves a failed step, so this is checked although
    // the call fails.
    failedChanged.variable = "sql";
    failedChanged.variableText = u"SELECT 'a?z' FROM %T_missing";
    t.push_back(failedChanged);
    t.push_back(assign("sql", u"SELECT * FROM %T_missing"));
    t.push_back(fails("the driver's diagnostics", "cn", u"ExecDirect", Access::Method, {ref("sql")},
                      static_cast<HRESULT>(0x80040032), kCn, u"Error Executing SQL Statement\r\nODBC [State::"));
    t.push_back(call("CloseConnection", "cn", u"CloseConnection", Access::Method, {}, "Bool:True"));
    t.push_back(call("ConectionID once closed", "cn", u"ConectionID", Access::Get, {}, "I4:0"));
    // The variable still names the missing table, but the expected error is the one for the absent
    // connection, so the statement is not what fails here.
    t.push_back(fails("ExecDirect without a connection", "cn", u"ExecDirect", Access::Method, {ref("sql")},
                      static_cast<HRESULT>(0x80040024), kCn, u"Connection not established!"));
    // Accepting the string is no failure; the bad driver name shows only in the DoConnection that
    // follows.
    t.push_back(call("a connection string naming no driver", "cn", u"ConnectionStr", Access::Put,
                     {val(u"DRIVER=NUVA no such driver")}, ""));
    t.push_back(fails("a refused connect", "cn", u"DoConnection", Access::Method, {}, static_cast<HRESULT>(0x80040020),
                      kCn, u"Could not establish connection to ODBC driver!"));
    // The script ends with the connection closed and its string naming no driver, which the runner
    // has to put right before it can drop the table.
    return t;
}

// Replaces each %T and returns text without one unchanged. The search starts from the beginning
// after every replacement, so the table name must not contain %T itself or the loop would not end.
rt::String withTable(rt::String text, const rt::String& table) {
    for (size_t at; (at = text.find(u"%T")) != rt::String::npos;) text.replace(at, 2, table);
    return text;
}

// Holds a function that makes the binding, so every test gets a Binding of its own and the case
// can be copied freely.
struct Case {
    std::unique_ptr<Binding> (*binding)();
    const Database* database;
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter in
// messages. A binding is made just to ask for its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.binding()->name() << " on " << c.database->name; }

class SurfaceCalls : public ::testing::TestWithParam<Case> {};

TEST_P(SurfaceCalls, OneTableThroughBothBindings) {
    std::unique_ptr<Binding> binding = GetParam().binding();
    const Database& db = *GetParam().database;
    TempDir dir;
    // Binding name and process id keep runs apart on a shared server: late binding in process 4711
    // uses nuva_surface_Late_4711.
    const rt::String tableName = rt::fromUtf8(std::string("nuva_surface_") + binding->name() + "_" +
                                          std::to_string(getpid()));

    // A std::map keeps its elements in place when others are added, so the pointers into it that a
    // call's arguments hold stay valid.
    std::map<std::string, rt::Variant> vars;
    // newConnection hands its reference to the caller, so attach takes it over without adding
    // another.
    rt::ComPtr<IDispatch> connection = rt::ComPtr<IDispatch>::attach(newConnection());
    ASSERT_TRUE(connection);
    vars["cn"] = rt::Variant(static_cast<IUnknown*>(connection.get()));
    vars["connect"] = rt::Variant(db.connectionString(dir));
    vars["zero"] = rt::Variant(int32_t(0));

    // The checks in this loop are mostly EXPECT, so a wrong result is reported and the remaining
    // steps still run.
    for (const Step& step : table()) {
        SCOPED_TRACE(std::string(binding->name()) + " on " + db.name + ": " + step.what);
        if (step.kind == Kind::Assign) {
            // The table name is put in at assignment, so a call by reference sees finished SQL.
            vars[step.target] = rt::Variant(withTable(step.member, tableName));
            continue;
        }
        // Rows marked lateOnly are skipped for any binding that does not call itself "Late".
        if (step.lateOnly && std::string(binding->name()) != "Late") continue;

        std::vector<rt::Variant> literals;
        // args points into this vector. Without the reserve, a later push_back could move the
        // elements and leave earlier pointers dangling.
        literals.reserve(step.args.size());
        std::vector<rt::Variant*> args;
        std::vector<bool> byRef;
        for (const Arg& a : step.args) {
            if (a.variable) {
                // The variable itself is passed, not a copy, so what a call writes by reference is
                // seen by the check below and by later steps.
                args.push_back(&vars[a.variable]);
            } else {
                // Only string literals can contain %T; other values are copied as they are.
                literals.push_back(a.value.vt == VT_BSTR ? rt::Variant(withTable(rt::fromBstr(a.value.bstrVal), tableName))
                                                         : a.value);
                args.push_back(&literals.back());
            }
            // Goes in step with args, one flag for each argument.
            byRef.push_back(a.byRef);
        }
        rt::ComPtr<IUnknown> target = vars[step.target].toObject();
        // Stops the test when an earlier step did not deliver its object, since the call below
        // needs one.
        ASSERT_TRUE(target) << "no object in " << step.target;
        rt::ComPtr<IDispatch> object = target.as<IDispatch>();
        Outcome out = binding->call(object.get(), step.member, step.access, args, byRef);

        EXPECT_EQ(out.failure.number, step.number)
            << std::hex << out.failure.number << " " << rt::toUtf8(out.failure.description);
        // Stands before the branch for failures because a failed call may have changed the
        // variable too.
        if (step.variable) {
            EXPECT_EQ(describe(vars[step.variable]), "BSTR:" + rt::toUtf8(withTable(step.variableText, tableName)));
        }
        if (step.number != S_OK) {
            if (step.source) {
                EXPECT_EQ(rt::toUtf8(out.failure.source), rt::toUtf8(step.source));
            }
            if (step.description) {
                // rfind with position 0 matches only at the start, so this is a prefix test.
                EXPECT_EQ(rt::toUtf8(out.failure.description).rfind(rt::toUtf8(step.description), 0), 0u)
                    << rt::toUtf8(out.failure.description);
            }
            // A failed step has no result to compare or store.
            continue;
        }
        // "=id" compares the result with variable id, both as describe() writes them; other
        // non-empty texts are compared directly.
        if (step.result.rfind("=", 0) == 0) {
            EXPECT_EQ(describe(out.value), describe(vars[step.result.substr(1)]));
        } else if (!step.result.empty()) {
            EXPECT_EQ(describe(out.value), step.result);
        }
        if (step.sameObjectAs) {
            // COM identity holds only between IUnknown pointers; other interface pointers to one
            // object may differ. Both sides are therefore queried for IUnknown first.
            rt::ComPtr<IUnknown> a = out.value.toObject().as<IUnknown>();
            rt::ComPtr<IUnknown> b = vars[step.sameObjectAs].toObject().as<IUnknown>();
            EXPECT_TRUE(a && a == b) << "not the object of " << step.sameObjectAs;
        }
        // Comes last because it moves the value away, and the checks above still read it. An
        // object stored here stays alive in the map for later steps.
        if (step.store) vars[step.store] = std::move(out.value);
    }

    rt::String drop = u"DROP TABLE " + tableName;
    rt::Variant dropVar(drop);
    // The table's last steps left the connection closed with a string that cannot connect, so the
    // good string goes back and the connection is opened again before the drop. These results are
    // not checked.
    binding->call(connection.get(), u"ConnectionStr", Access::Put, {&vars["connect"]}, {false});
    binding->call(connection.get(), u"DoConnection", Access::Method, {}, {});
    binding->call(connection.get(), u"ExecDirect", Access::Method, {&dropVar}, {true});
}

// Each binding with each database. The indexes follow the order of kDatabases: 0 is SQLite, 1 is
// PostgreSQL.
const Case kCases[] = {{earlyBinding, &kDatabases[0]}, {lateBinding, &kDatabases[0]},
                       {earlyBinding, &kDatabases[1]}, {lateBinding, &kDatabases[1]}};

// Joins the two names, as in "LateSQLite". GoogleTest requires these names to be unique and
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Drivers, SurfaceCalls, ::testing::ValuesIn(kCases), [](const auto& info) {
    return std::string(info.param.binding()->name()) + info.param.database->name;
});

// Configure shows the dialog; where no display can be opened its error reaches the client like
// every other, through both bindings, and the settings stay as they were.
class ConfigureSurface : public ::testing::TestWithParam<std::unique_ptr<Binding> (*)()> {};

TEST_P(ConfigureSurface, WithoutADisplayRaisesCannotOpenDisplay) {
    // The parameter is itself a function: the first pair of parentheses fetches it and the second
    // calls it.
    std::unique_ptr<Binding> binding = GetParam()();
    rt::ComPtr<IDispatch> connection = rt::ComPtr<IDispatch>::attach(newConnection());
    ASSERT_TRUE(connection);
    // A recognisable setting, read back at the end to show that the failed dialog changed nothing.
    rt::Variant server(u"before");
    ASSERT_EQ(binding->call(connection.get(), u"Server", Access::Put, {&server}, {false}).failure.number, S_OK);

    // The environment belongs to the whole process, so the change covers only the one call and is
    // undone before the checks.
    SavedEnv display("DISPLAY");
    display.set(nullptr);
    Outcome out = binding->call(connection.get(), u"Configure", Access::Method, {}, {});
    display.restore();

    EXPECT_EQ(out.failure.number, static_cast<HRESULT>(0x80040200)) << std::hex << out.failure.number;
    EXPECT_EQ(rt::toUtf8(out.failure.source), "NUVA.ODBCConnection");
    EXPECT_EQ(rt::toUtf8(out.failure.description), "Cannot open display");
    // Read through the same binding and connection, which also shows that the object still works
    // after the error.
    EXPECT_EQ(describe(binding->call(connection.get(), u"Server", Access::Get, {}, {}).value), "BSTR:before");
}

// The test name is the binding's name alone, as no database is involved.
INSTANTIATE_TEST_SUITE_P(Bindings, ConfigureSurface, ::testing::Values(earlyBinding, lateBinding),
                         [](const auto& info) { return std::string(info.param()->name()); });

}  // namespace
}  // namespace nuva::test
