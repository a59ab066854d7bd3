// The registry file: values of every kind survive a write and a read, the REGEDIT4 text is the
// usual one, and a malformed file is an error for readers and writers, never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "autort/registry.h"
#include "autort/registry.hpp"
#include "tests/support/temp_registry.hpp"

namespace {

using rt::RegBinary;
using rt::Registry;
using rt::RegistryError;
using rt::RegValue;

// The tests drive rt::Registry through its public calls: an edit collects changes, commit() writes
// them, and a fresh Registry::read() or the raw file text shows what arrived there. A TempRegistry
// supplies the file that read() and edit() use when given no path, so it has to be declared before
// them. Failures appear as a RegistryError with a code, or as an HRESULT where updateRegistry or
// the C calls stand in between. This key, shared by several tests, spells out the root name; HKCR
// in a path leads to the same root.
const std::string kKey = "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}";

// Fills the value with a fixed byte pattern, i * 37 + 1 cut to eight bits: 01, 26, 4b, 70, 95, ba,
// df, then 260 wraps to 04. As 37 is odd, the first 256 bytes are all different, so a lost or
// swapped byte shows up in a comparison. The text test spells out these bytes, so a change here
// changes its expected text too.
RegBinary binary(uint32_t type, size_t count) {
    RegBinary b;
    b.type = type;
    for (size_t i = 0; i < count; ++i) b.bytes.push_back(uint8_t(i * 37 + 1));
    return b;
}

std::string repeated(const std::string& part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

struct NamedValue {
    std::string name;
    RegValue value;
};

// Built once, on first use, and handed out by reference, so the writing and the checking loops see
// the same entries. The names must stay distinct without regard to case, or two entries would
// become one value and the count check would fail. The explicit std::string and uint32_t choose
// the kind that is stored. The empty name is the default value, while "@" is an ordinary name that
// must not be mistaken for it.
const std::vector<NamedValue>& valueTable() {
    static const std::vector<NamedValue> table = {
        {"", std::string("/opt/servers/lib server.so")},
        {"ThreadingModel", std::string("Apartment")},
        {"Empty", std::string()},
        {"Backslashes", std::string("C:\\dir\\\\share\\")},
        {"Quotes", std::string("\"quoted\" and \\\"both\\\"")},
        {"Trailing backslash", std::string("\\")},
        {"Punctuation", std::string("a=b; [c] @d \t tab")},
        {"Unicode", std::string("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80")},
        {"name with \"quotes\" and \\", std::string("v")},
        {"@", std::string("a value named @, not the default")},
        {"Zero", uint32_t(0)},
        {"One", uint32_t(1)},
        {"Max", uint32_t(0xFFFFFFFF)},
        {"HighBit", uint32_t(0x80000000)},
        {"NoBytes", binary(3, 0)},
        {"OneByte", binary(3, 1)},
        {"ManyBytes", binary(3, 200)},
        {"Expandable", binary(2, 9)},
        {"BigType", binary(0xFFFFFFFF, 3)},
    };
    return table;
}

TEST(RegistryStore, EveryValueKindSurvivesAWriteAndARead) {
    TempRegistry temp;
    {
        Registry reg = Registry::edit();
        for (const NamedValue& nv : valueTable()) reg.setValue(kKey, nv.name, nv.value);
        reg.commit();
    }
    // A fresh read parses the committed file, so the values below come from the text and not from
    // the edit's memory.
    Registry reg = Registry::read();
    for (const NamedValue& nv : valueTable()) {
        SCOPED_TRACE("value \"" + nv.name + "\"");
        std::optional<RegValue> got = reg.getValue(kKey, nv.name);
        // The ASSERT leaves the test when the value is missing; the next line dereferences the
        // optional, which is undefined when it is empty.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, nv.value);
    }
    std::vector<std::string> names = reg.valueNames(kKey);
    // The loop would not notice extra values, so the count is compared as well. It includes the
    // default value, listed under its empty name.
    EXPECT_EQ(names.size(), valueTable().size());

    // Writing what was read gives the same text again.
    std::string first = temp.contents();
    {
        Registry again = Registry::edit();
        // The set and the delete cancel out, so the values are again those that were read, and a
        // difference in the text can only come from reading or writing them.
        again.setString(kKey, "Scratch", "x");
        again.deleteValue(kKey, "Scratch");
        again.commit();
    }
    EXPECT_EQ(temp.contents(), first);
}

// Compares the file byte for byte, which fixes the layout as well as the values. Parent keys that
// were not set themselves get a section of their own, sections are sorted by name although
// Test.Server is set first, and a blank line follows each one.
TEST(RegistryStore, WritesTheRegedit4Text) {
    TempRegistry temp;
    {
        Registry reg = Registry::edit();
        reg.setString("HKCR\\Test.Server\\CLSID", "", "{11111111-2222-3333-4444-555555555555}");
        reg.setString(kKey + "\\InprocServer32", "ThreadingModel", "Apartment");
        // Set after ThreadingModel but written before it: the default value leads its section as
        // @. The other values keep the order in which they were set, so Flags comes before Blob.
        // The quotes and the backslash in this path each gain a backslash in the file.
        reg.setString(kKey + "\\InprocServer32", "", "/a \"b\"\\c.so");
        // 42 is 2a in hex, padded to eight lower-case digits: dword:0000002a.
        reg.setDword(kKey, "Flags", 42);
        // Type 3 is written as plain hex:, other types carry their number, as in hex(2): for
        // Text2. The 30 bytes are long enough to wrap: 22 on the first line, which ends in a comma
        // and a backslash, and 8 on the next, indented by two spaces.
        reg.setValue(kKey, "Blob", binary(3, 30));
        reg.setValue(kKey, "Text2", binary(2, 2));
        reg.commit();
    }
    EXPECT_EQ(temp.contents(),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CLASSES_ROOT]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n"
              "\"Flags\"=dword:0000002a\n"
              "\"Blob\"=hex:01,26,4b,70,95,ba,df,04,29,4e,73,98,bd,e2,07,2c,51,76,9b,c0,e5,0a,\\\n"
              "  2f,54,79,9e,c3,e8,0d,32\n"
              "\"Text2\"=hex(2):01,26\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32]\n"
              "@=\"/a \\\"b\\\"\\\\c.so\"\n"
              "\"ThreadingModel\"=\"Apartment\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\Test.Server]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\Test.Server\\CLSID]\n"
              "@=\"{11111111-2222-3333-4444-555555555555}\"\n"
              "\n");
}

// One whole file text and one lookup in it. An empty name asks for the default value.
struct ReadCase {
    const char* what;
    std::string text;
    std::string key;
    std::string name;
    std::optional<RegValue> expected;  // nullopt: the value must be absent
};

// These texts differ from what the writer produces and must still be read. Lines may be indented
// and have spaces around the equals sign, a dword may have fewer than eight digits (1f is 31), and
// a key's name runs to the last bracket on its line, so [HKEY_CLASSES_ROOT\a]b] names a]b.
// Sections and values take effect in file order: a later "A" replaces "a", and a minus sign
// removes what came before. A blank file or a bare header counts as an empty registry, not as an
// error.
TEST(RegistryStore, ReadsTheFormsOtherWritersUse) {
    // Ends inside the section of key K, so a case only has to append its value lines.
    const std::string head = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\K]\n";
    const std::vector<ReadCase> cases = {
        {"CRLF line ends", "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\K]\r\n@=\"v\"\r\n", "HKCR\\K", "", std::string("v")},
        {"byte-order mark", "\xEF\xBB\xBFREGEDIT4\n[HKEY_CLASSES_ROOT\\K]\n\"a\"=\"v\"\n", "HKCR\\K", "a", std::string("v")},
        {"comments and indentation", "REGEDIT4\n; made by hand\n  [HKEY_CLASSES_ROOT\\K]  \n\t\"a\" = \"v\"  \n",
         "HKCR\\K", "a", std::string("v")},
        {"upper-case hex", head + "\"d\"=dword:ABCDEF01\n", "HKCR\\K", "d", uint32_t(0xABCDEF01)},
        {"short dword", head + "\"d\"=dword:1f\n", "HKCR\\K", "d", uint32_t(0x1F)},
        {"hex continued over lines", head + "\"b\"=hex:01,02,\\\n    03,\\\n  04\n", "HKCR\\K", "b", RegBinary{3, {1, 2, 3, 4}}},
        {"empty hex", head + "\"b\"=hex:\n", "HKCR\\K", "b", RegBinary{3, {}}},
        {"later value wins", head + "\"a\"=\"1\"\n\"A\"=\"2\"\n", "HKCR\\K", "a", std::string("2")},
        {"value deleted", head + "\"a\"=\"1\"\n\"a\"=-\n", "HKCR\\K", "a", std::nullopt},
        {"key deleted", head + "\"a\"=\"1\"\n[-HKEY_CLASSES_ROOT\\K]\n", "HKCR\\K", "a", std::nullopt},
        {"key named like a bracket", "REGEDIT4\n[HKEY_CLASSES_ROOT\\a]b]\n@=\"v\"\n", "HKCR\\a]b", "", std::string("v")},
        {"blank file", "\n\n  \n", "HKCR\\K", "", std::nullopt},
        {"header only", "REGEDIT4\n", "HKCR\\K", "", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new TempRegistry for each case keeps the text of one case from reaching the next.
        TempRegistry temp;
        temp.write(c.text);
        Registry reg = Registry::read();
        // Compares optional with optional, so a value that must be absent needs no branch of its
        // own.
        EXPECT_EQ(reg.getValue(c.key, c.name), c.expected);
    }
}

// Each text has to fail in three ways of opening it: read(), edit() and updateRegistry(). The
// refusal comes when the file is opened, so a writer gets no chance to commit a tree built from
// half a file.
TEST(RegistryStore, MalformedFileIsAnErrorForReadersAndWriters) {
    const std::string head = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\K]\n";
    // HKCR is accepted in calls but not inside a file, which must spell out the root. The NUL case
    // passes a length because a std::string made from a bare literal would stop at the NUL. The
    // deepest case nests 100000 levels, far beyond the 511 below the root that
    // RefusesWhatItCannotHold accepts, and has to end in an error rather than exhaust the stack.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no header", "[HKEY_CLASSES_ROOT\\K]\n@=\"v\"\n"},
        {"other header", "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\K]\n"},
        {"value before any key", "REGEDIT4\n@=\"v\"\n"},
        {"unclosed key", "REGEDIT4\n[HKEY_CLASSES_ROOT\\K\n"},
        {"unknown root", "REGEDIT4\n[HKEY_NOWHERE\\K]\n"},
        {"abbreviated root", "REGEDIT4\n[HKCR\\K]\n"},
        {"empty key name", "REGEDIT4\n[HKEY_CLASSES_ROOT\\\\K]\n"},
        {"trailing separator", "REGEDIT4\n[HKEY_CLASSES_ROOT\\K\\]\n"},
        {"empty brackets", "REGEDIT4\n[]\n"},
        {"root deletion", "REGEDIT4\n[-HKEY_CLASSES_ROOT]\n"},
        {"value after a deletion", "REGEDIT4\n[-HKEY_CLASSES_ROOT\\K]\n@=\"v\"\n"},
        {"unterminated string", head + "@=\"v\n"},
        {"unterminated name", head + "\"a=\"v\"\n"},
        {"escape at the end", head + "@=\"v\\\n"},
        {"unknown escape", head + "@=\"a\\nb\"\n"},
        {"text after the string", head + "@=\"v\" x\n"},
        {"missing equals", head + "\"a\" \"v\"\n"},
        {"missing data", head + "\"a\"=\n"},
        {"bare word data", head + "\"a\"=v\n"},
        {"dword too long", head + "\"d\"=dword:000000001\n"},
        {"dword empty", head + "\"d\"=dword:\n"},
        {"dword not hex", head + "\"d\"=dword:xyz\n"},
        {"dword with junk", head + "\"d\"=dword:12 34\n"},
        {"odd hex byte", head + "\"b\"=hex:1,02\n"},
        {"hex without comma", head + "\"b\"=hex:01 02\n"},
        {"hex trailing comma", head + "\"b\"=hex:01,\n"},
        {"hex type unclosed", head + "\"b\"=hex(2:01\n"},
        {"hex continued past the end", head + "\"b\"=hex:01,\\\n"},
        {"stray line", head + "junk\n"},
        {"NUL byte", head + std::string("@=\"a\0b\"\n", 9)},
        {"control in key name", "REGEDIT4\n[HKEY_CLASSES_ROOT\\a\tb]\n"},
        {"key too deep", "REGEDIT4\n[HKEY_CLASSES_ROOT" + repeated("\\k", 100000) + "]\n"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        TempRegistry temp;
        temp.write(text);
        try {
            Registry::read();
            // Reached only when read() did not throw. ADD_FAILURE records the failure without
            // leaving the function, so the writer checks and the remaining cases still run.
            ADD_FAILURE() << "read accepted it";
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.code(), REGDB_E_READREGDB);
            // The message has to say where in the file the trouble is, so that a user can repair
            // it by hand.
            EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
        }
        try {
            Registry reg = Registry::edit();
            ADD_FAILURE() << "edit accepted it";
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.code(), REGDB_E_READREGDB);
        }
        // updateRegistry turns the exception into its code, so the result is compared here instead
        // of caught.
        EXPECT_EQ(rt::updateRegistry([](Registry& reg) { reg.setString("HKCR\\X", "", "y"); }), REGDB_E_READREGDB);
        EXPECT_EQ(temp.contents(), text) << "a writer replaced a file it could not read";
    }
}

// Damaged copies of a valid file: each one is either read or refused, never a crash, and what is
// read writes back to a file that reads the same.
TEST(RegistryStore, DamagedFilesNeverCrashTheReader) {
    TempRegistry temp;
    {
        Registry reg = Registry::edit();
        for (const NamedValue& nv : valueTable()) reg.setValue(kKey, nv.name, nv.value);
        reg.setString("HKCR\\Other.Name\\CLSID", "", "{x}");
        reg.commit();
    }
    const std::string original = temp.contents();
    // A fixed seed, and the standard fixes the sequence of mt19937, so the same damage is made on
    // each run and a failure can be repeated. The plain % keeps it that way; the results of the
    // standard distributions differ between libraries.
    std::mt19937 random(12345);
    // Characters that have a meaning in the format, to reach deeper into the parser than random
    // bytes would.
    const std::string alphabet = "[]\\\"@=-:,;(){}\r\n\t x0fhexdword";
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = original;
        int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % text.size();
            // Four kinds of damage: a random byte, a character from the alphabet, a gap of 1 to 8
            // bytes (erase stops at the end of the text), and a cut that drops the rest of the
            // file.
            switch (random() % 4) {
                case 0: text[at] = char(random() % 256); break;
                case 1: text[at] = alphabet[random() % alphabet.size()]; break;
                case 2: text.erase(at, 1 + random() % 8); break;
                default: text.resize(at); break;
            }
            // An erase or a cut at position 0 can leave nothing, and the next edit would then take
            // random() % 0, which is undefined.
            if (text.empty()) text = "R";
        }
        // Replaces the whole file, so the rewrite of an earlier accepted round does not carry
        // over.
        temp.write(text);
        try {
            Registry reg = Registry::read();
            ++accepted;
            // Round trip what was accepted.
            Registry copy = Registry::edit();
            // Gives the commit a real change to write, and a value to look for after reading back.
            copy.setString("HKCR\\Touch", "", "1");
            copy.commit();
            std::string rewritten = temp.contents();
            Registry again = Registry::read();
            EXPECT_EQ(again.getString("HKCR\\Touch"), std::string("1"));
            // reg still holds what was read from the damaged text, since a snapshot does not
            // follow the file, so it serves as the reference for the rewritten one.
            for (const std::string& name : reg.valueNames(kKey))
                EXPECT_EQ(again.getValue(kKey, name), reg.getValue(kKey, name)) << text;
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.code(), REGDB_E_READREGDB) << e.what();
        }
    }
    // If the reader refused every text, the round-trip checks would not have run once and the test
    // would pass without proving them.
    EXPECT_GT(accepted, 0);
}

// The first spelling of a key or value name stays, and a later write under another spelling
// changes only the data. So Value keeps its name and ends up as "2", and the two CLSID paths stay
// one key.
TEST(RegistryStore, NamesCompareWithoutRegardToCaseAndKeepTheirSpelling) {
    TempRegistry temp;
    Registry reg = Registry::edit();
    reg.setString("HKEY_CLASSES_ROOT\\CLSID\\{ABCDEF00-0000-0000-0000-000000000000}\\ProgID", "", "A.B");
    reg.setString("hkey_classes_root\\clsid\\{abcdef00-0000-0000-0000-000000000000}\\progid", "", "A.B.2");
    reg.setString("hkcr\\CLSID\\{ABCDEF00-0000-0000-0000-000000000000}", "Value", "1");
    reg.setString("HKCR\\CLSID\\{ABCDEF00-0000-0000-0000-000000000000}", "VALUE", "2");
    reg.commit();

    Registry back = Registry::read();
    EXPECT_EQ(back.getString("HKCR\\Clsid\\{AbCdEf00-0000-0000-0000-000000000000}\\PROGID"), std::string("A.B.2"));
    EXPECT_EQ(back.subkeys("HKCR\\CLSID"), std::vector<std::string>{"{ABCDEF00-0000-0000-0000-000000000000}"});
    EXPECT_EQ(back.subkeys("HKCR"), std::vector<std::string>{"CLSID"});
    EXPECT_EQ(back.valueNames("HKCR\\CLSID\\{ABCDEF00-0000-0000-0000-000000000000}"), std::vector<std::string>{"Value"});
    EXPECT_EQ(back.getString("HKCR\\CLSID\\{ABCDEF00-0000-0000-0000-000000000000}", "value"), std::string("2"));
}

// Case is ignored for letters outside ASCII too, here Latin and Greek ones in UTF-8. The bytes FF
// and FE are not valid UTF-8; were they both mapped to one replacement character, the two Raw keys
// would merge, so they have to be kept and compared as bytes.
TEST(RegistryStore, CaseBeyondAsciiAndBytesThatAreNotText) {
    TempRegistry temp;
    Registry reg = Registry::edit();
    reg.setString("HKCR\\\xC3\x84rger.\xCE\xA3", "N\xC3\xA4me", "1");           // Ärger.Σ, Näme
    reg.setString("HKCR\\\xC3\xA4RGER.\xCF\x83", "N\xC3\x84ME", "2");           // äRGER.σ, NÄME
    reg.setString("HKCR\\Raw\xFF", "", "ff");
    reg.setString("HKCR\\Raw\xFE", "", "fe");
    reg.commit();
    Registry back = Registry::read();
    // FF was set before FE but is listed after it: subkeys come back sorted, not in the order of
    // creation.
    EXPECT_EQ(back.subkeys("HKCR"), (std::vector<std::string>{"Raw\xFE", "Raw\xFF", "\xC3\x84rger.\xCE\xA3"}));
    EXPECT_EQ(back.valueNames("HKCR\\\xC3\x84rger.\xCE\xA3"), std::vector<std::string>{"N\xC3\xA4me"});
    EXPECT_EQ(back.getString("HKCR\\\xC3\xA4rger.\xCE\xA3", "n\xC3\xA4me"), std::string("2"));
    EXPECT_EQ(back.getString("HKCR\\Raw\xFF"), std::string("ff"));
    EXPECT_EQ(back.getString("HKCR\\Raw\xFE"), std::string("fe"));
}

TEST(RegistryStore, DeletesTreesAndValues) {
    TempRegistry temp;
    {
        Registry reg = Registry::edit();
        reg.setString(kKey + "\\InprocServer32", "", "/lib.so");
        reg.setString(kKey + "\\ProgID", "", "A.B");
        reg.setString(kKey, "", "A class");
        reg.setString(kKey, "Keep", "k");
        reg.setString("HKCR\\CLSID\\{OTHER}", "", "other");
        reg.commit();
    }
    {
        Registry reg = Registry::edit();
        EXPECT_TRUE(reg.deleteValue(kKey, "Keep"));
        // Deleting something that is not there returns false and does not throw, whether the value
        // or its whole key is missing.
        EXPECT_FALSE(reg.deleteValue(kKey, "Keep"));
        EXPECT_FALSE(reg.deleteValue("HKCR\\Missing", "Keep"));
        EXPECT_TRUE(reg.deleteKey(kKey));
        EXPECT_FALSE(reg.deleteKey(kKey));
        // The child went with its parent two lines above, so there is nothing left to delete.
        EXPECT_FALSE(reg.deleteKey(kKey + "\\ProgID"));
        reg.commit();
    }
    Registry reg = Registry::read();
    EXPECT_FALSE(reg.keyExists(kKey));
    EXPECT_FALSE(reg.keyExists(kKey + "\\InprocServer32"));
    // Deleting a key takes what lies below it, but leaves its parent and the neighbouring keys
    // alone.
    EXPECT_TRUE(reg.keyExists("HKCR\\CLSID"));
    EXPECT_EQ(reg.getString("HKCR\\CLSID\\{OTHER}"), std::string("other"));
    EXPECT_EQ(reg.subkeys("HKCR\\CLSID"), std::vector<std::string>{"{OTHER}"});
}

// One edit takes all the refused calls and is then committed, so the test also shows that a
// refused call leaves the edit usable and unchanged.
TEST(RegistryStore, RefusesWhatItCannotHold) {
    TempRegistry temp;
    Registry reg = Registry::edit();
    // The lambdas hold reg by reference and run later in the loop, so reg has to outlive the list.
    // Line ends are refused because values are stored one to a line. Reading with a malformed key
    // throws as well, unlike reading a key that is just missing. The depth case goes one level
    // past the limit: 512 names below the root.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"empty key", [&] { reg.setString("", "", "v"); }},
        {"unknown root", [&] { reg.setString("HKEY_ELSEWHERE\\K", "", "v"); }},
        {"no root", [&] { reg.setString("CLSID\\K", "", "v"); }},
        {"empty name", [&] { reg.setString("HKCR\\\\K", "", "v"); }},
        {"trailing separator", [&] { reg.setString("HKCR\\K\\", "", "v"); }},
        {"control in key", [&] { reg.setString("HKCR\\a\nb", "", "v"); }},
        {"LF in value", [&] { reg.setString("HKCR\\K", "", "a\nb"); }},
        {"CR in value", [&] { reg.setString("HKCR\\K", "", "a\rb"); }},
        {"NUL in value", [&] { reg.setString("HKCR\\K", "", std::string("a\0b", 3)); }},
        {"LF in value name", [&] { reg.setDword("HKCR\\K", "a\nb", 1); }},
        {"deleting a root", [&] { reg.deleteKey("HKEY_CLASSES_ROOT"); }},
        {"bad key to read", [&] { reg.getString("HKCR\\\\K"); }},
        {"key too deep", [&] { reg.createKey("HKCR" + repeated("\\k", 512)); }},
    };
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.code(), E_INVALIDARG) << e.what();
        }
    }
    reg.createKey("HKCR" + repeated("\\d", 511));  // the deepest allowed
    reg.commit();
    // Several refused calls had a valid key K and a bad name or value. The key must not exist, so
    // the arguments have to be checked before it is created.
    EXPECT_FALSE(Registry::read().keyExists("HKCR\\K"));
    // Shows that the reader's limit agrees with the writer's: a tree that could be committed can
    // also be read back.
    EXPECT_TRUE(Registry::read().keyExists("HKCR" + repeated("\\d", 511)));
}

// The snapshot is taken before the commit on purpose, so that the last check can tell a private
// copy from a view of the file.
TEST(RegistryStore, SnapshotsAndCommittedEditsRefuseWrites) {
    TempRegistry temp;
    Registry snapshot = Registry::read();
    EXPECT_FALSE(snapshot.isEdit());
    Registry edit = Registry::edit();
    edit.setString("HKCR\\K", "", "v");
    edit.commit();
    // Pointers, so that the two objects themselves are tried and not copies of them.
    for (Registry* reg : {&snapshot, &edit}) {
        try {
            reg->setString("HKCR\\K", "", "w");
            ADD_FAILURE() << "accepted";
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.code(), E_UNEXPECTED);
        }
    }
    // A committed edit can still be read, and the refused "w" left its value as it was.
    EXPECT_EQ(edit.getString("HKCR\\K"), std::string("v"));
    EXPECT_FALSE(snapshot.keyExists("HKCR\\K"));  // a snapshot does not follow the file
}

TEST(RegistryStore, EditWithoutCommitChangesNothing) {
    TempRegistry temp;
    EXPECT_EQ(rt::updateRegistry([](Registry& reg) { reg.setString("HKCR\\K", "", "v"); }), S_OK);
    const std::string before = temp.contents();
    {
        Registry reg = Registry::edit();
        reg.deleteKey("HKCR\\K");
        reg.setString("HKCR\\L", "", "w");
    }
    // Code that throws inside updateRegistry cancels its edit. A RegistryError passes on its own
    // code, while another std::exception such as this one becomes E_FAIL.
    EXPECT_EQ(rt::updateRegistry([](Registry& reg) {
                  reg.setString("HKCR\\M", "", "x");
                  throw std::runtime_error("registration code failed");
              }),
              E_FAIL);
    EXPECT_EQ(rt::updateRegistry([](Registry& reg) {
                  reg.setString("HKCR\\M", "", "x");
                  throw RegistryError(SELFREG_E_CLASS, "refused");
              }),
              SELFREG_E_CLASS);
    EXPECT_EQ(temp.contents(), before);

    // An edit that changes nothing leaves the very same file in place.
    struct stat st1 {}, st2 {};
    ASSERT_EQ(stat(temp.file().c_str(), &st1), 0);
    EXPECT_EQ(rt::updateRegistry([](Registry& reg) { reg.deleteKey("HKCR\\Missing"); }), S_OK);
    ASSERT_EQ(stat(temp.file().c_str(), &st2), 0);
    // A commit that replaces the file by renaming a new one over it would give it another inode,
    // so an equal inode shows that nothing was written. Comparing the text alone could not tell
    // the two apart.
    EXPECT_EQ(st1.st_ino, st2.st_ino);
}

// The read happens on the same thread while the edit is open. If readers waited for the writer,
// this test would hang rather than fail.
TEST(RegistryStore, ReadersDoNotWaitForAWriter) {
    TempRegistry temp;
    EXPECT_EQ(rt::updateRegistry([](Registry& reg) { reg.setString("HKCR\\K", "", "old"); }), S_OK);
    Registry edit = Registry::edit();
    edit.setString("HKCR\\K", "", "new");
    EXPECT_EQ(Registry::read().getString("HKCR\\K"), std::string("old"));
    edit.commit();
    EXPECT_EQ(Registry::read().getString("HKCR\\K"), std::string("new"));
}

TEST(RegistryStore, ReplacingKeepsALinkAndTheFileMode) {
    TempRegistry temp;
    const std::string target = temp.dir() + "/real.reg";
    {
        std::ofstream(target) << "REGEDIT4\n";
    }
    // Set explicitly, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    // The link takes the place of the registry file, which must not exist yet, or symlink() fails.
    ASSERT_EQ(symlink(target.c_str(), temp.file().c_str()), 0);
    EXPECT_EQ(rt::updateRegistry([](Registry& reg) { reg.setString("HKCR\\K", "", "v"); }), S_OK);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. Renaming a new file over the
    // link's own path would leave a regular file there and the target untouched.
    ASSERT_EQ(lstat(temp.file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Registry::read().getString("HKCR\\K"), std::string("v"));
}

TEST(RegistryStore, CreatesMissingFolders) {
    TempRegistry temp;
    const std::string nested = temp.dir() + "/a/b/registry.reg";
    // A file that does not exist reads as an empty registry, even when its folders are missing
    // too.
    EXPECT_EQ(Registry::read(nested).subkeys("HKCR").size(), 0u);
    Registry reg = Registry::edit(nested);
    reg.setString("HKCR\\K", "", "v");
    reg.commit();
    EXPECT_EQ(Registry::read(nested).getString("HKCR\\K"), std::string("v"));
}

// The order is AUTOMATION_REGISTRY, then XDG_DATA_HOME, then .local/share under HOME. An empty
// variable counts as unset, and a relative XDG_DATA_HOME is passed over, so "relative/xdg" leads
// to the path under /home/u.
TEST(RegistryStore, LocationFollowsTheEnvironment) {
    struct Case {
        // nullptr means the variable is unset and "" that it is set but empty; the cases need
        // both.
        const char* registry;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/r/x.reg", "/xdg", "/home/u", "/r/x.reg"},
        {nullptr, "/xdg", "/home/u", "/xdg/automation/registry.reg"},
        {"", "/xdg", "/home/u", "/xdg/automation/registry.reg"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/automation/registry.reg"},
        {nullptr, "", "/home/u", "/home/u/.local/share/automation/registry.reg"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/automation/registry.reg"},
    };
    // Copies the text, because the pointer from getenv may no longer be valid once setenv or
    // unsetenv has run.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto put = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    auto optional = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    const auto oldRegistry = saved("AUTOMATION_REGISTRY"), oldXdg = saved("XDG_DATA_HOME"), oldHome = saved("HOME");
    for (const Case& c : cases) {
        put("AUTOMATION_REGISTRY", optional(c.registry));
        put("XDG_DATA_HOME", optional(c.xdg));
        put("HOME", optional(c.home));
        // An EXPECT, not an ASSERT: leaving early would skip the lines that restore the
        // environment for the tests that follow in this process.
        EXPECT_EQ(Registry::path(), c.expected);
    }
    put("AUTOMATION_REGISTRY", oldRegistry);
    put("XDG_DATA_HOME", oldXdg);
    put("HOME", oldHome);
}

// The C calls report by HRESULT what the C++ class reports by exception or by an empty result. A
// null value name and an empty one both mean the default value, as the first set and the first get
// show.
TEST(RegistryStore, CInterface) {
    TempRegistry temp;
    EXPECT_EQ(RtRegSetString("HKCR\\K", nullptr, "default"), S_OK);
    EXPECT_EQ(RtRegSetString("HKCR\\K", "s", "text"), S_OK);
    EXPECT_EQ(RtRegSetDword("HKCR\\K", "d", 7), S_OK);

    char* text = nullptr;
    EXPECT_EQ(RtRegGetString("HKCR\\K", "", &text), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "default");
    // The returned string belongs to the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(text);
    DWORD d = 0;
    EXPECT_EQ(RtRegGetDword("HKCR\\K", "d", &d), S_OK);
    EXPECT_EQ(d, 7u);

    // A value of the wrong kind gets another code than a missing one. The call also has to clear
    // its output: text still holds the pointer freed above, and a caller might otherwise free it
    // twice.
    EXPECT_EQ(RtRegGetString("HKCR\\K", "d", &text), REGDB_E_INVALIDVALUE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(RtRegGetDword("HKCR\\K", "s", &d), REGDB_E_INVALIDVALUE);
    EXPECT_EQ(RtRegGetString("HKCR\\K", "missing", &text), REGDB_E_KEYMISSING);
    // A missing key gives the same code as a missing value, so callers cannot tell the two apart
    // by it.
    EXPECT_EQ(RtRegGetString("HKCR\\Nowhere", nullptr, &text), REGDB_E_KEYMISSING);
    EXPECT_EQ(RtRegSetString("Nowhere\\K", nullptr, "v"), E_INVALIDARG);
    EXPECT_EQ(RtRegSetString("HKCR\\K", nullptr, "a\nb"), E_INVALIDARG);
    EXPECT_EQ(RtRegSetString(nullptr, nullptr, "v"), E_INVALIDARG);
    EXPECT_EQ(RtRegGetString("HKCR\\K", nullptr, nullptr), E_POINTER);

    EXPECT_EQ(RtRegDeleteValue("HKCR\\K", "s"), S_OK);
    // Nothing to delete is S_FALSE, which still passes SUCCEEDED(); a caller that needs to know
    // has to compare with S_OK.
    EXPECT_EQ(RtRegDeleteValue("HKCR\\K", "s"), S_FALSE);
    EXPECT_EQ(RtRegDeleteKey("HKCR\\K"), S_OK);
    EXPECT_EQ(RtRegDeleteKey("HKCR\\K"), S_FALSE);
    EXPECT_EQ(RtRegDeleteKey("HKEY_CLASSES_ROOT"), E_INVALIDARG);

    // Without the header the file is malformed, so both calls fail and the setter leaves the text
    // as it is.
    temp.write("garbage");
    EXPECT_EQ(RtRegSetDword("HKCR\\K", "d", 1), REGDB_E_READREGDB);
    EXPECT_EQ(RtRegGetDword("HKCR\\K", "d", &d), REGDB_E_READREGDB);
    EXPECT_EQ(temp.contents(), "garbage");
}

}  // namespace
