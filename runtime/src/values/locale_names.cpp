// LCIDs (their language identifier: primary language in the low 10 bits, country above) and the
// system's locale names, and the Boolean words of each language.
#include <cstring>

#include "values/locale_data.hpp"

namespace rt::detail {

namespace {

struct Named {
    uint16_t langId;
    const char* name;
};

// For each language its main country first: a bare language (a LANGID without a country) takes
// the first row of its language.
constexpr Named kLocales[] = {
    {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0C09, "en_AU"}, {0x1009, "en_CA"}, {0x1409, "en_NZ"},
    {0x1809, "en_IE"}, {0x1C09, "en_ZA"}, {0x4009, "en_IN"}, {0x4809, "en_SG"},
    {0x0407, "de_DE"}, {0x0807, "de_CH"}, {0x0C07, "de_AT"}, {0x1007, "de_LU"}, {0x1407, "de_LI"},
    {0x040C, "fr_FR"}, {0x080C, "fr_BE"}, {0x0C0C, "fr_CA"}, {0x100C, "fr_CH"}, {0x140C, "fr_LU"},
    {0x0C0A, "es_ES"}, {0x040A, "es_ES"}, {0x080A, "es_MX"}, {0x2C0A, "es_AR"}, {0x240A, "es_CO"},
    {0x340A, "es_CL"}, {0x280A, "es_PE"}, {0x200A, "es_VE"}, {0x540A, "es_US"},
    {0x0410, "it_IT"}, {0x0810, "it_CH"},
    {0x0411, "ja_JP"}, {0x0412, "ko_KR"},
    {0x0804, "zh_CN"}, {0x0404, "zh_TW"}, {0x0C04, "zh_HK"}, {0x1004, "zh_SG"},
    {0x0413, "nl_NL"}, {0x0813, "nl_BE"},
    {0x0416, "pt_BR"}, {0x0816, "pt_PT"},
    {0x0419, "ru_RU"}, {0x0422, "uk_UA"}, {0x0423, "be_BY"}, {0x0415, "pl_PL"}, {0x0405, "cs_CZ"},
    {0x041B, "sk_SK"}, {0x040E, "hu_HU"}, {0x0418, "ro_RO"}, {0x0402, "bg_BG"}, {0x041A, "hr_HR"},
    {0x0424, "sl_SI"}, {0x0425, "et_EE"}, {0x0426, "lv_LV"}, {0x0427, "lt_LT"},
    {0x041D, "sv_SE"}, {0x081D, "sv_FI"}, {0x0406, "da_DK"}, {0x0414, "nb_NO"}, {0x0814, "nn_NO"},
    {0x040B, "fi_FI"}, {0x040F, "is_IS"},
    {0x0408, "el_GR"}, {0x041F, "tr_TR"}, {0x040D, "he_IL"}, {0x0401, "ar_SA"}, {0x0C01, "ar_EG"},
    {0x041E, "th_TH"}, {0x042A, "vi_VN"}, {0x0421, "id_ID"}, {0x043E, "ms_MY"}, {0x0439, "hi_IN"},
    {0x0403, "ca_ES"}, {0x042D, "eu_ES"}, {0x0456, "gl_ES"},
};

struct Words {
    const char* language;
    const char16_t* trueWord;
    const char16_t* falseWord;
};

// VARIANT_LOCALBOOL's words; languages without a row use True and False.
constexpr Words kBooleanWords[] = {
    {"de", u"Wahr", u"Falsch"},     {"fr", u"Vrai", u"Faux"},         {"es", u"Verdadero", u"Falso"},
    {"it", u"Vero", u"Falso"},      {"pt", u"Verdadeiro", u"Falso"},  {"nl", u"Waar", u"Onwaar"},
    {"sv", u"Sant", u"Falskt"},     {"da", u"Sand", u"Falsk"},        {"nb", u"Sann", u"Usann"},
    {"fi", u"Tosi", u"Epätosi"},    {"pl", u"Prawda", u"Fałsz"},      {"cs", u"Pravda", u"Nepravda"},
    {"ru", u"Истина", u"Ложь"},     {"tr", u"Doğru", u"Yanlış"},      {"hu", u"Igaz", u"Hamis"},
};

}  // namespace

const char* localeNameOf(LCID lcid) noexcept {
    const uint16_t langId = uint16_t(lcid & 0xFFFF);
    for (const Named& n : kLocales)
        if (n.langId == langId) return n.name;
    // A bare language, or a country the table lacks: the language's main country.
    const uint16_t primary = langId & 0x3FF;
    for (const Named& n : kLocales)
        if ((n.langId & 0x3FF) == primary) return n.name;
    return nullptr;
}

// The words of a locale named "de_DE.UTF-8", "de", ...
void booleanWordsOf(const char* localeName, String& trueWord, String& falseWord) {
    for (const Words& w : kBooleanWords) {
        const size_t n = std::strlen(w.language);
        if (std::strncmp(localeName, w.language, n) == 0 && (localeName[n] == '_' || localeName[n] == '\0' ||
                                                              localeName[n] == '.' || localeName[n] == '@')) {
            trueWord = w.trueWord;
            falseWord = w.falseWord;
            return;
        }
    }
    trueWord = u"True";
    falseWord = u"False";
}

}  // namespace rt::detail
