/*
 * Parses IDL text by recursive descent into the tree that compile() takes as input. Parser holds
 * one token of lookahead in tok_; the parse methods look at it to choose a branch and move on with
 * take(), expect() or accept(), so each starts at its own first token and stops just after its
 * last. run() handles the top level and hands a library or definition to the matching method. Enum
 * constants are remembered as they are read, which makes their order in the file matter to later
 * expressions. The first syntax error throws and ends the parse.
 */
#include "parser.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "lexer.hpp"

namespace idlc {
namespace {

// Names that IDL files commonly use in constant expressions.
const std::map<std::string, int64_t>& builtinConstants() {
    // Built on the first call. A constant defined by the file's own enums wins over these, as
    // unary() looks there first. VARIANT_TRUE is -1, all bits set, unlike TRUE.
    static const std::map<std::string, int64_t> constants = {
        {"DISPID_VALUE", 0},          {"DISPID_UNKNOWN", -1},     {"DISPID_PROPERTYPUT", -3},
        {"DISPID_NEWENUM", -4},       {"DISPID_EVALUATE", -5},    {"DISPID_CONSTRUCTOR", -6},
        {"DISPID_DESTRUCTOR", -7},    {"DISPID_COLLECT", -8},     {"TRUE", 1},
        {"FALSE", 0},                 {"VARIANT_TRUE", -1},       {"VARIANT_FALSE", 0},
    };
    return constants;
}

class Parser {
public:
    Parser(const std::string& source, const std::string& fileName)
        : file_(std::make_shared<const std::string>(fileName)), lexer_(source, file_) {
        // Loads the first token, since the parse methods expect tok_ to be filled already. An
        // error in it throws from the constructor.
        tok_ = lexer_.next();
    }

    IdlFile run() {
        IdlFile out;
        out.loc = tok_.loc;
        while (tok_.kind != Token::End) {
            if (tok_.ident("import")) {
                parseImport();
                continue;
            }
            if (tok_.ident("cpp_quote")) {
                out.cppQuotes.push_back(parseCppQuote());
                continue;
            }
            Attrs attrs = parseAttrsOpt();
            if (tok_.ident("library")) {
                if (out.library) throw SyntaxError(tok_.loc, "a file holds one library");
                // Quotes outside and inside the library go to the same list, so they keep their
                // order in the file.
                out.library = parseLibrary(std::move(attrs), out.cppQuotes);
                continue;
            }
            if (auto def = parseDefinitionOpt(std::move(attrs))) {
                out.topLevel.push_back(std::move(*def));
                continue;
            }
            throw SyntaxError(tok_.loc, "expected library, interface, dispinterface, coclass or typedef, found " + describe(tok_));
        }
        return out;
    }

private:
    static std::string describe(const Token& t) {
        switch (t.kind) {
        case Token::End: return "end of file";
        case Token::String: return "string \"" + t.text + "\"";
        default: return "'" + t.text + "'";
        }
    }

    // Returns the current token and reads the next, so after a call tok_.loc is the place of what
    // follows; code that reports on the taken token must keep its own loc. A lexical error in the
    // following token shows up here.
    Token take() {
        Token t = tok_;
        tok_ = lexer_.next();
        return t;
    }
    void expect(const char* punct) {
        if (!tok_.punct(punct)) throw SyntaxError(tok_.loc, std::string("expected '") + punct + "', found " + describe(tok_));
        take();
    }
    // Consumes the token only on a match; on false nothing has changed, which lets callers try one
    // form after another.
    bool accept(const char* punct) {
        if (!tok_.punct(punct)) return false;
        take();
        return true;
    }
    Token ident(const char* what) {
        if (tok_.kind != Token::Ident) throw SyntaxError(tok_.loc, std::string("expected ") + what + ", found " + describe(tok_));
        return take();
    }
    std::string stringLiteral() {
        if (tok_.kind != Token::String) throw SyntaxError(tok_.loc, "expected a string, found " + describe(tok_));
        return take().text;
    }

    // Accepts only the listed names and stores nothing: the files are not opened here. An unlisted
    // name is an error at the place of the import keyword.
    void parseImport() {
        Loc loc = take().loc;
        do {
            std::string file = stringLiteral();
            static const char* const standard[] = {"oaidl.idl", "ocidl.idl", "unknwn.idl", "objidl.idl", "wtypes.idl"};
            bool known = false;
            for (const char* s : standard) known = known || file == s;
            if (!known)
                throw SyntaxError(loc, "import of \"" + file + "\" is not supported: use importlib(\"...tlb\") inside the library");
        } while (accept(","));
        expect(";");
    }

    std::string parseCppQuote() {
        take();
        expect("(");
        std::string text = stringLiteral();
        expect(")");
        accept(";");
        return text;
    }

    // Constant expressions: C operators on 64-bit integers.
    int64_t expr(std::optional<int64_t> seed = std::nullopt) { return binary(0, seed); }
    // `seed`, when given, is the already parsed first operand.
    int64_t binary(int level, std::optional<int64_t> seed) {
        // Ordered from the loosest operator to the tightest. Each level parses its operands one
        // level up, so in 1 + 2 * 3 the + at level 4 gets 6 from level 5 as its right side and
        // gives 7.
        static const std::vector<std::vector<std::string>> levels = {
            {"|"}, {"^"}, {"&"}, {"<<", ">>"}, {"+", "-"}, {"*", "/"}};
        // Past the last level stands an operand. The seed is handed down only along the left side,
        // so it takes the place of the first operand and the others are read from the text.
        if (level == static_cast<int>(levels.size())) return seed ? *seed : unary();
        int64_t left = binary(level + 1, seed);
        for (;;) {
            std::string op;
            for (const std::string& o : levels[level])
                if (tok_.punct(o.c_str())) op = o;
            if (op.empty()) return left;
            Loc loc = take().loc;
            int64_t right = binary(level + 1, std::nullopt);
            bool overflow = false;
            // Shifting as unsigned avoids undefined behaviour for a negative left side, and the
            // mask keeps the count within 0 to 63, so 1 << 65 gives 2. The overflow built-ins
            // store the wrapped result and return true when it did not fit, which is reported
            // below.
            if (op == "|") left |= right;
            else if (op == "^") left ^= right;
            else if (op == "&") left &= right;
            else if (op == "<<") left = static_cast<int64_t>(static_cast<uint64_t>(left) << (right & 63));
            else if (op == ">>") left >>= (right & 63);
            else if (op == "+") overflow = __builtin_add_overflow(left, right, &left);
            else if (op == "-") overflow = __builtin_sub_overflow(left, right, &left);
            else if (op == "*") overflow = __builtin_mul_overflow(left, right, &left);
            else {
                if (right == 0) throw SyntaxError(loc, "division by zero");
                // The one quotient that does not fit: 2^63 is one past the largest value, and the
                // division itself would be undefined.
                overflow = left == INT64_MIN && right == -1;
                if (!overflow) left /= right;
            }
            if (overflow) throw SyntaxError(loc, "constant expression out of range");
        }
    }
    int64_t unary() {
        // Each operator and parenthesis nests a call: a bound keeps hostile input off the stack's end.
        if (++exprDepth_ > kMaxExprDepth) throw SyntaxError(tok_.loc, "constant expression nested too deeply");
        // Lowers the depth on every way out, so the limit counts nesting and not operands: 1 + 1 +
        // 1 never goes beyond depth 1.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{exprDepth_};
        if (accept("-")) {
            int64_t v = unary();
            if (v == INT64_MIN) throw SyntaxError(tok_.loc, "constant expression out of range");
            return -v;
        }
        if (accept("+")) return unary();
        if (accept("~")) return ~unary();
        if (accept("(")) {
            int64_t v = expr();
            expect(")");
            return v;
        }
        if (tok_.kind == Token::Integer) return integerValue(take());
        if (tok_.kind == Token::Ident) {
            Token t = take();
            if (auto it = constants_.find(t.text); it != constants_.end()) return it->second;
            if (auto it = builtinConstants().find(t.text); it != builtinConstants().end()) return it->second;
            throw SyntaxError(t.loc, "unknown constant '" + t.text + "'");
        }
        throw SyntaxError(tok_.loc, "expected a constant, found " + describe(tok_));
    }
    static int64_t integerValue(const Token& t) {
        // strtoull sets errno on overflow but does not clear it on success, hence the reset. Base
        // 0 follows the C prefixes: 0x10 is 16 and 010 is 8. The lexer has already cut the suffix.
        errno = 0;
        unsigned long long v = std::strtoull(t.text.c_str(), nullptr, 0);
        if (errno == ERANGE || v > 0xFFFFFFFFull * 2) throw SyntaxError(t.loc, "number too large: " + t.text);
        return static_cast<int64_t>(v);
    }

    // Sorts an argument by its first token: a GUID or string keeps its text, a real gives both
    // text and value, and everything else must be a constant expression, whose text is its value
    // in decimal, so 0x10 is stored as 16.
    AttrArg attrArg() {
        AttrArg a;
        a.loc = tok_.loc;
        if (tok_.kind == Token::Uuid || tok_.kind == Token::String) {
            a.kind = tok_.kind == Token::Uuid ? AttrArg::Uuid : AttrArg::String;
            a.text = take().text;
            return a;
        }
        bool negative = false;
        if (tok_.punct("-")) {
            take();
            if (tok_.kind != Token::Real) {
                a.kind = AttrArg::Integer;
                // The minus had to be consumed to see whether a real follows, so the negated
                // operand is passed on as the seed: for -4 + 1 the seed is -4 and the result -3.
                a.integer = expr(-unary());
                a.text = std::to_string(a.integer);
                return a;
            }
            negative = true;
        }
        if (tok_.kind == Token::Real) {
            a.kind = AttrArg::Real;
            a.text = (negative ? "-" : "") + tok_.text;
            a.real = std::strtod(take().text.c_str(), nullptr) * (negative ? -1 : 1);
            return a;
        }
        a.kind = AttrArg::Integer;
        a.integer = expr();
        a.text = std::to_string(a.integer);
        return a;
    }

    Attrs parseAttrsOpt() {
        Attrs attrs;
        // Several bracket groups in a row add to one list, so [a][b] equals [a, b]. An empty group
        // is allowed, a trailing comma is not. With no bracket the list is empty and nothing is
        // consumed.
        while (tok_.punct("[")) {
            take();
            if (!tok_.punct("]")) {
                do {
                    Attr a;
                    Token name = ident("an attribute");
                    a.name = name.text;
                    a.loc = name.loc;
                    if (accept("(")) {
                        if (!tok_.punct(")")) {
                            do a.args.push_back(attrArg());
                            while (accept(","));
                        }
                        expect(")");
                    }
                    attrs.list.push_back(std::move(a));
                } while (accept(","));
            }
            expect("]");
        }
        return attrs;
    }

    // Reduces the spellings of a type to one base name and a count of stars; const is skipped
    // wherever it is accepted. long long and __int64 become hyper, unsigned alone becomes unsigned
    // int, and enum Color becomes Color. Whether the name exists is not checked here.
    TypeExpr parseType() {
        TypeExpr t;
        t.loc = tok_.loc;
        while (tok_.ident("const")) take();
        Token first = ident("a type");
        std::string base = first.text;
        if (base == "unsigned" || base == "signed") {
            std::string sized = "int";
            if (tok_.ident("char") || tok_.ident("short") || tok_.ident("int") || tok_.ident("long") ||
                tok_.ident("hyper") || tok_.ident("__int64"))
                sized = take().text;
            if (sized == "long" && tok_.ident("long")) sized = (take(), "hyper");
            if (sized == "__int64") sized = "hyper";
            if (sized == "short" || sized == "long") (void)accept("int");
            base = base + " " + sized;
        } else if (base == "long") {
            if (tok_.ident("long")) take(), base = "hyper";
            else if (tok_.ident("int")) take();
        } else if (base == "short") {
            if (tok_.ident("int")) take();
        } else if (base == "enum" || base == "interface") {
            base = ident("a type name").text;
        } else if (base == "struct" || base == "union") {
            throw SyntaxError(first.loc, base + " types are not supported");
        } else if (base == "SAFEARRAY") {
            expect("(");
            // The element is kept apart as a full type of its own, with its own pointers, while
            // base stays SAFEARRAY.
            t.element.push_back(parseType());
            expect(")");
        }
        if (base == "__int64") base = "hyper";
        t.base = base;
        while (tok_.ident("const")) take();
        while (accept("*")) {
            ++t.pointers;
            while (tok_.ident("const")) take();
        }
        return t;
    }

    ParamDecl parseParam() {
        ParamDecl p;
        p.loc = tok_.loc;
        p.attrs = parseAttrsOpt();
        p.type = parseType();
        if (tok_.kind == Token::Ident) p.name = take().text;
        if (tok_.punct("[")) throw SyntaxError(tok_.loc, "array parameters are not supported");
        return p;
    }

    MethodDecl parseMethod(Attrs attrs) {
        MethodDecl m;
        m.loc = tok_.loc;
        m.attrs = std::move(attrs);
        m.result = parseType();
        Token name = ident("a member name");
        m.name = name.text;
        m.loc = name.loc;
        expect("(");
        // void has to be consumed to see whether ) follows, and it cannot be put back for
        // parseParam(). The first parameter is therefore assembled by hand, and the rest go
        // through parseParam().
        if (tok_.ident("void")) {
            // "(void)" is an empty list; "(void* p)" is a parameter.
            Token v = take();
            if (tok_.punct(")")) {
                take();
                expect(";");
                return m;
            }
            ParamDecl p;
            p.loc = v.loc;
            p.type.base = "void";
            p.type.loc = v.loc;
            while (accept("*")) ++p.type.pointers;
            if (tok_.kind == Token::Ident) p.name = take().text;
            m.params.push_back(std::move(p));
            if (accept(",")) {
                do m.params.push_back(parseParam());
                while (accept(","));
            }
        } else if (!tok_.punct(")")) {
            do m.params.push_back(parseParam());
            while (accept(","));
        }
        expect(")");
        expect(";");
        return m;
    }

    // Returns a definition, or nullopt both for a forward declaration, which is consumed, and when
    // no definition starts here, in which case nothing is consumed. parseLibrary() tells the two
    // apart by the token it saw before the call. Attributes with no definition after them throw.
    std::optional<Definition> parseDefinitionOpt(Attrs attrs) {
        if (tok_.ident("interface") || tok_.ident("dispinterface")) {
            bool disp = take().text == "dispinterface";
            Token name = ident("an interface name");
            if (accept(";")) {
                if (!attrs.list.empty()) throw SyntaxError(name.loc, "a forward declaration takes no attributes");
                return std::nullopt;  // forward declaration
            }
            Definition d;
            d.kind = Definition::Interface;
            InterfaceDecl& i = d.iface;
            i.dispinterface = disp;
            i.attrs = std::move(attrs);
            i.name = name.text;
            i.loc = name.loc;
            if (!disp && accept(":")) {
                Token base = ident("a base interface");
                i.base = base.text;
                i.baseLoc = base.loc;
            }
            expect("{");
            // The sections are optional but ordered, properties before methods, and an empty body
            // is accepted. Methods of both kinds of interface are read by the loop below.
            if (disp) {
                if (tok_.ident("properties")) {
                    take();
                    expect(":");
                    while (!tok_.ident("methods") && !tok_.punct("}")) {
                        PropertyDecl p;
                        p.attrs = parseAttrsOpt();
                        p.type = parseType();
                        Token pn = ident("a property name");
                        p.name = pn.text;
                        p.loc = pn.loc;
                        expect(";");
                        i.properties.push_back(std::move(p));
                    }
                }
                if (tok_.ident("methods")) {
                    take();
                    expect(":");
                } else if (!tok_.punct("}")) {
                    throw SyntaxError(tok_.loc, "expected 'properties:' or 'methods:' in a dispinterface");
                }
            }
            while (!accept("}")) {
                // Without this test the end of the input would be reported as a missing type
                // instead of the missing brace.
                if (tok_.kind == Token::End) throw SyntaxError(tok_.loc, "missing '}' of interface " + i.name);
                i.methods.push_back(parseMethod(parseAttrsOpt()));
            }
            accept(";");
            return d;
        }
        if (tok_.ident("coclass")) {
            take();
            Definition d;
            d.kind = Definition::Coclass;
            Token name = ident("a coclass name");
            if (accept(";")) return std::nullopt;
            d.coclass.attrs = std::move(attrs);
            d.coclass.name = name.text;
            d.coclass.loc = name.loc;
            expect("{");
            while (!accept("}")) {
                CoclassMember m;
                m.attrs = parseAttrsOpt();
                if (!tok_.ident("interface") && !tok_.ident("dispinterface"))
                    throw SyntaxError(tok_.loc, "expected 'interface' or 'dispinterface' in a coclass, found " + describe(tok_));
                take();
                Token n = ident("an interface name");
                m.name = n.text;
                m.loc = n.loc;
                expect(";");
                d.coclass.members.push_back(std::move(m));
            }
            accept(";");
            return d;
        }
        if (tok_.ident("typedef") || tok_.ident("enum")) {
            bool typedefd = take().text == "typedef";
            if (typedefd) {
                // Attributes may stand before or after typedef; the later ones are appended, so
                // both end in one list.
                Attrs more = parseAttrsOpt();
                for (Attr& a : more.list) attrs.list.push_back(std::move(a));
                if (!tok_.ident("enum")) throw SyntaxError(tok_.loc, "only enum typedefs are supported");
                take();
            }
            Definition d;
            d.kind = Definition::Enum;
            EnumDecl& e = d.enumeration;
            e.attrs = std::move(attrs);
            e.loc = tok_.loc;
            std::string tag;
            if (tok_.kind == Token::Ident) tag = take().text;
            expect("{");
            // The value for a constant without its own: { A, B = 5, C } gives 0, 5 and 6.
            int64_t next = 0;
            while (!tok_.punct("}")) {
                Enumerator en;
                en.attrs = parseAttrsOpt();
                Token n = ident("an enum constant");
                en.name = n.text;
                en.loc = n.loc;
                en.value = accept("=") ? expr() : next;
                // Checked before next is computed, so next stays far from 64-bit overflow. After
                // 2147483647 a constant without a value fails here.
                if (en.value < INT32_MIN || en.value > INT32_MAX)
                    throw SyntaxError(n.loc, "enum constant " + en.name + " does not fit 32 bits");
                next = en.value + 1;
                // Stored at once, so the following constants of the same enum can use it too. A
                // repeated name takes the later value.
                constants_[en.name] = en.value;
                e.values.push_back(std::move(en));
                if (!accept(",")) break;
            }
            expect("}");
            // A typedef takes the name after the brace and drops the tag; a plain enum is named by
            // its tag.
            if (typedefd) {
                Token n = ident("the enum's type name");
                e.name = n.text;
                e.loc = n.loc;
            } else {
                if (tag.empty()) throw SyntaxError(e.loc, "an enum needs a name");
                e.name = tag;
            }
            expect(";");
            return d;
        }
        if (!attrs.list.empty()) throw SyntaxError(tok_.loc, "attributes must precede a definition, found " + describe(tok_));
        return std::nullopt;
    }

    LibraryDecl parseLibrary(Attrs attrs, std::vector<std::string>& cppQuotes) {
        take();
        LibraryDecl lib;
        lib.attrs = std::move(attrs);
        Token name = ident("a library name");
        lib.name = name.text;
        lib.loc = name.loc;
        expect("{");
        while (!accept("}")) {
            if (tok_.kind == Token::End) throw SyntaxError(tok_.loc, "missing '}' of library " + lib.name);
            if (tok_.ident("importlib")) {
                ImportLib imp;
                imp.loc = take().loc;
                expect("(");
                imp.file = stringLiteral();
                expect(")");
                expect(";");
                lib.imports.push_back(std::move(imp));
                continue;
            }
            if (tok_.ident("cpp_quote")) {
                cppQuotes.push_back(parseCppQuote());
                continue;
            }
            Loc at = tok_.loc;
            Attrs a = parseAttrsOpt();
            // This and the next line must run before the call, which moves the attributes away and
            // consumes the keyword. A nullopt is accepted only for a forward declaration without
            // attributes; otherwise the error points at the start of the item.
            bool hadAttrs = !a.list.empty();
            bool forward = tok_.ident("interface") || tok_.ident("dispinterface") || tok_.ident("coclass");
            if (auto def = parseDefinitionOpt(std::move(a))) {
                lib.definitions.push_back(std::move(*def));
            } else if (!forward || hadAttrs) {
                throw SyntaxError(at, "expected a definition inside library " + lib.name + ", found " + describe(tok_));
            }
        }
        accept(";");
        return lib;
    }

    // Must be declared before lexer_: members are initialised in this order, and the lexer is
    // given file_.
    std::shared_ptr<const std::string> file_;
    Lexer lexer_;
    Token tok_;
    static constexpr int kMaxExprDepth = 200;
    int exprDepth_ = 0;
    std::map<std::string, int64_t> constants_;
};

}  // namespace

IdlFile parse(const std::string& source, const std::string& fileName) {
    return Parser(source, fileName).run();
}

}  // namespace idlc
