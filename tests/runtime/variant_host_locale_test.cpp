// Numbers written as text keep the invariant form whatever LC_NUMERIC the host set.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "autort/variant.hpp"

// glibc keeps the search path of a locale loaded through LOCPATH for the rest of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// A host whose numbers use a decimal comma (de_DE), built for the test with localedef.
class CommaDecimalHost : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuva-locale-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "localedef (package locales) is needed";
        setenv("LOCPATH", dir_.c_str(), 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
        unsetenv("LOCPATH");
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(CommaDecimalHost, NumbersToTextUseThePeriod) {
    EXPECT_EQ(rt::Variant(1.5).toString(), u"1.5");
    EXPECT_EQ(rt::Variant(-0.0000125).toString(), u"-1.25E-05");
    rt::Variant single;
    single.vt = VT_R4;
    single.fltVal = 2.75f;
    EXPECT_EQ(single.toString(), u"2.75");
}

}  // namespace
