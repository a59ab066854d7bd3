// The scan through SOCI (Debian's libsoci-dev) and its ODBC backend: the C++ library a user would
// pick to read a table through ODBC, used as its documentation shows. Both ways bind the columns.
//
//   bench_side_soci row CONNECTION-STRING QUERY    into() variables, one row a fetch
//   bench_side_soci bulk CONNECTION-STRING QUERY   into() vectors of 100 rows, a block a fetch
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/side/checksum.h"

namespace nuva::side {
namespace {

void addText(Checksum& sum, const std::string& text) {
    sum.text.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

Checksum scanRows(soci::session& sql, const std::string& query) {
    long long id = 0, n = 0;
    double r = 0;
    std::string s, l;
    soci::indicator nIndicator = soci::i_ok;
    soci::statement st =
        (sql.prepare << query, soci::into(id), soci::into(r), soci::into(s), soci::into(l), soci::into(n, nIndicator));
    st.execute();
    Checksum sum;
    while (st.fetch()) {
        addText(sum, s);
        addText(sum, l);
        sum.addNumbers(id, r, nIndicator == soci::i_null ? 0 : n);
        ++sum.rows;
    }
    return sum;
}

Checksum scanBulk(soci::session& sql, const std::string& query) {
    constexpr size_t kRows = 100;
    std::vector<long long> id(kRows), n(kRows);
    std::vector<double> r(kRows);
    std::vector<std::string> s(kRows), l(kRows);
    std::vector<soci::indicator> nIndicator(kRows);
    soci::statement st =
        (sql.prepare << query, soci::into(id), soci::into(r), soci::into(s), soci::into(l), soci::into(n, nIndicator));
    st.execute();
    Checksum sum;
    while (st.fetch()) {
        // A fetch shrinks the vectors to the rows it delivered.
        for (size_t k = 0; k < id.size(); ++k) {
            addText(sum, s[k]);
            addText(sum, l[k]);
            sum.addNumbers(id[k], r[k], nIndicator[k] == soci::i_null ? 0 : n[k]);
            ++sum.rows;
        }
        for (auto* v : {&id, &n}) v->resize(kRows);
        r.resize(kRows);
        s.resize(kRows);
        l.resize(kRows);
        nIndicator.resize(kRows);
    }
    return sum;
}

}  // namespace
}  // namespace nuva::side

int main(int argc, char** argv) {
    const char* mode = argc == 4 ? argv[1] : "";
    const bool bulk = std::strcmp(mode, "bulk") == 0;
    if (!bulk && std::strcmp(mode, "row") != 0) {
        std::fprintf(stderr, "usage: %s row|bulk CONNECTION-STRING QUERY\n", argv[0]);
        return 2;
    }
    try {
        soci::session sql(soci::odbc, argv[2]);
        const nuva::side::Checksum sum = bulk ? nuva::side::scanBulk(sql, argv[3]) : nuva::side::scanRows(sql, argv[3]);
        sum.print();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
