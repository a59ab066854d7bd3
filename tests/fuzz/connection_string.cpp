// The connection string, both ways. Parsing: any text assigned to ConnectionStr reads back
// unchanged, and each setting it yields is a piece of it. Building: whatever the settings hold,
// the string built from the template, read by ODBC's own rules (pairs split at ';', a value in
// braces with '}' doubled), has exactly the template's keys, each with its setting's value.
#include <string>
#include <vector>

#include "autort/error.hpp"
#include "connection/odbc_connection.h"
#include "tests/fuzz/fuzz_check.hpp"

using fuzz::check;

namespace {

// The pairs of a connection string as a driver manager splits them.
std::vector<std::pair<rt::String, rt::String>> odbcPairs(const rt::String& text) {
    std::vector<std::pair<rt::String, rt::String>> pairs;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find(u'=', i);
        check(eq != rt::String::npos, "a built string has a pair without '='");
        rt::String key = text.substr(i, eq - i);
        rt::String value;
        i = eq + 1;
        if (i < text.size() && text[i] == u'{') {
            for (++i;; ++i) {
                check(i < text.size(), "a built string has an unterminated brace value");
                if (text[i] == u'}') {
                    if (i + 1 < text.size() && text[i + 1] == u'}') {
                        value += u'}';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
            check(i == text.size() || text[i] == u';', "a built string has text after a brace value");
        } else {
            size_t end = text.find(u';', i);
            if (end == rt::String::npos) end = text.size();
            value = text.substr(i, end - i);
            i = end;
        }
        pairs.emplace_back(std::move(key), std::move(value));
        if (i < text.size()) ++i;  // the ';'
    }
    return pairs;
}

bool pieceOf(const rt::String& part, const rt::String& whole) { return whole.find(part) != rt::String::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // UTF-16 code units, lone surrogates included; U+FFFF separates the string to parse from the
    // four settings to build with.
    std::vector<rt::String> parts(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0xFFFF && parts.size() < 5) parts.emplace_back();
        else parts.back() += c;
    }
    parts.resize(5);

    auto c = rt::make<nuva::ODBCConnection>();
    try {
        c->ConnectionStr(parts[0]);
    } catch (const rt::Error& e) {
        // Positions are 16-bit: a key found past them overflows.
        check(e.number() == rt::errors::Overflow, "parsing raised an error other than overflow");
        return 0;
    }
    // An empty string is no cached string: the getter builds one.
    check(parts[0].empty() || c->ConnectionStr() == parts[0], "an assigned connection string reads back changed");
    for (const rt::String& setting : {c->DSN(), c->UserID(), c->Password(), c->Server(), c->Database(),
                                      c->WorkStationID()})
        check(pieceOf(setting, parts[0]), "a parsed setting is not a piece of the string");

    c->UserID(parts[1]);
    c->Password(parts[2]);
    c->Server(parts[3]);
    c->Database(parts[4]);
    const rt::String built = c->ConnectionStr();
    const std::vector<std::pair<rt::String, rt::String>> expected = {
        {u"DRIVER", u"SQL Server"}, {u"UID", parts[1]},      {u"PWD", parts[2]},
        {u"Server", parts[3]},      {u"Database", parts[4]}, {u"WSID", c->WorkStationID()},
    };
    check(odbcPairs(built) == expected, "the built string does not hold exactly the template's keys and values");
    return 0;
}
