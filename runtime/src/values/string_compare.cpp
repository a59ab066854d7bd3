// Strings compared as a locale collates them (glibc's collation of the LCID's locale), after the
// NORM_ flags have folded away what they ignore; and joined.
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "autort/vararith.h"
#include "values/locale_data.hpp"

using namespace rt;
using namespace rt::detail;

namespace {

// U+00C0..U+00FF without their accents (0 where there is no plain letter).
constexpr char16_t kLatin1Base[64] = {
    u'A', u'A', u'A', u'A', u'A', u'A', 0,    u'C', u'E', u'E', u'E', u'E', u'I', u'I', u'I', u'I',
    0,    u'N', u'O', u'O', u'O', u'O', u'O', 0,    0,    u'U', u'U', u'U', u'U', u'Y', 0,    0,
    u'a', u'a', u'a', u'a', u'a', u'a', 0,    u'c', u'e', u'e', u'e', u'e', u'i', u'i', u'i', u'i',
    0,    u'n', u'o', u'o', u'o', u'o', u'o', 0,    0,    u'u', u'u', u'u', u'u', u'y', 0,    u'y'};

bool isSymbol(char16_t c) {
    if (c < 0x80) return !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
    return (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xA0 && c <= 0xBF) || c == 0xD7 ||
           c == 0xF7;
}

String folded(StringView text, ULONG flags) {
    String out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if ((flags & NORM_IGNOREKASHIDA) && c == 0x0640) continue;
        if ((flags & NORM_IGNORENONSPACE) && c >= 0x0300 && c <= 0x036F) continue;  // combining marks
        if ((flags & NORM_IGNOREWIDTH) && c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFF01 + 0x21);
        if ((flags & NORM_IGNOREWIDTH) && c == 0x3000) c = u' ';
        if ((flags & NORM_IGNOREKANATYPE) && c >= 0x30A1 && c <= 0x30F6) c = char16_t(c - 0x60);
        if ((flags & NORM_IGNORENONSPACE) && c >= 0xC0 && c <= 0xFF && kLatin1Base[c - 0xC0]) c = kLatin1Base[c - 0xC0];
        if ((flags & NORM_IGNORESYMBOLS) && isSymbol(c)) continue;
        out += c;
    }
    return (flags & NORM_IGNORECASE) ? toUpper(out) : out;
}

// The collation of a locale by base name ("de_DE"), opened once for the process.
locale_t collation(const std::string& base) {
    static std::mutex mutex;
    static auto* byName = new std::map<std::string, locale_t>;  // kept for the life of the process
    std::lock_guard<std::mutex> lock(mutex);
    auto it = byName->find(base);
    if (it != byName->end()) return it->second;
    locale_t loc = newlocale(LC_COLLATE_MASK, (base + ".UTF-8").c_str(), locale_t(0));
    if (!loc) loc = newlocale(LC_COLLATE_MASK, "C.UTF-8", locale_t(0));
    byName->emplace(base, loc);
    return loc;
}

std::string collationName(LCID lcid) {
    const uint16_t langId = uint16_t(lcid & 0xFFFF);
    if (langId == LOCALE_USER_DEFAULT || langId == LOCALE_SYSTEM_DEFAULT || langId == LOCALE_NEUTRAL) {
        std::string name = nl_langinfo(NL_LOCALE_NAME(LC_COLLATE));
        name = name.substr(0, name.find_first_of(".@"));
        if (!name.empty() && name != "C" && name != "POSIX") return name;
    } else if (const char* named = localeNameOf(lcid)) {
        return named;
    }
    return "en_US";  // the C and the invariant locale collate as en-US
}

int collate(const std::string& a, const std::string& b, locale_t loc) {
    const int c = loc ? strcoll_l(a.c_str(), b.c_str(), loc) : std::strcmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Part by part between NUL characters, which collation would stop at.
int compareText(StringView a, StringView b, locale_t loc) {
    for (;;) {
        const size_t na = a.find(u'\0'), nb = b.find(u'\0');
        const int c = collate(toUtf8(a.substr(0, na)), toUtf8(b.substr(0, nb)), loc);
        if (c != 0) return c;
        if (na == StringView::npos || nb == StringView::npos) {
            if (na == nb) return 0;
            return na == StringView::npos ? -1 : 1;  // the one that goes on is the greater
        }
        a.remove_prefix(na + 1);
        b.remove_prefix(nb + 1);
    }
}

StringView viewOf(BSTR b) { return b ? StringView(b, SysStringLen(b)) : StringView(); }

}  // namespace

extern "C" {

HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags) {
    const String a = folded(viewOf(bstrLeft), dwFlags), b = folded(viewOf(bstrRight), dwFlags);
    if (a == b) return VARCMP_EQ;
    int c = compareText(a, b, collation(collationName(lcid)));
    if (c == 0) c = a < b ? -1 : 1;  // equal in collation but not the same text: by code unit
    return c < 0 ? VARCMP_LT : VARCMP_GT;
}

HRESULT VarBstrCat(BSTR bstrLeft, BSTR bstrRight, BSTR* pbstrResult) {
    if (!pbstrResult) return E_INVALIDARG;
    *pbstrResult = nullptr;
    const UINT left = SysStringByteLen(bstrLeft), right = SysStringByteLen(bstrRight);
    if (uint64_t(left) + right > 0xFFFFFFF0u) return E_OUTOFMEMORY;
    BSTR out = SysAllocStringByteLen(nullptr, left + right);
    if (!out) return E_OUTOFMEMORY;
    if (left) std::memcpy(out, bstrLeft, left);
    if (right) std::memcpy(reinterpret_cast<char*>(out) + left, bstrRight, right);
    *pbstrResult = out;
    return S_OK;
}
}
