// The correctly rounded value of every cos, sin and log that the per-call tables take, at every
// rate, from MPFR; and the proof that the extraction's own evaluation (own_math.h) gives exactly
// those values.
//
//   correctly_rounded_tables [REFERENCE]
//
// Writes the correctly rounded results, as native doubles in the order of table_calls.h, to
// REFERENCE, for c_library_study to compare a platform's C library with. Exits non-zero if the
// extraction's own evaluation misses one.
#include <mpfr.h>

#include <cstdio>
#include <vector>

#include "own_math.h"
#include "table_calls.h"

namespace {

double correctlyRounded(table_calls::Function f, double x) {
    mpfr_t in;
    mpfr_t out;
    mpfr_init2(in, 53);
    mpfr_init2(out, 53);
    mpfr_set_d(in, x, MPFR_RNDN);
    switch (f) {
        case table_calls::Function::cos:
            mpfr_cos(out, in, MPFR_RNDN);
            break;
        case table_calls::Function::sin:
            mpfr_sin(out, in, MPFR_RNDN);
            break;
        case table_calls::Function::log:
            mpfr_log(out, in, MPFR_RNDN);
            break;
    }
    const double value = mpfr_get_d(out, MPFR_RNDN);
    mpfr_clears(in, out, static_cast<mpfr_ptr>(nullptr));
    return value;
}

double own(table_calls::Function f, double x) {
    switch (f) {
        case table_calls::Function::cos:
            return tableCos(x);
        case table_calls::Function::sin:
            return tableSin(x);
        default:
            return tableLog(x);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: correctly_rounded_tables [REFERENCE]\n");
        return 2;
    }
    std::vector<table_calls::Call> calls;
    auto answer = [](table_calls::Function f, double x) { return correctlyRounded(f, x); };
    table_calls::Evaluator<decltype(answer)> evaluator{answer, &calls};
    const std::vector<table_calls::Table> tables = table_calls::buildAll(evaluator);

    std::vector<double> reference;
    reference.reserve(calls.size());
    std::vector<long> missed(tables.size(), 0);
    std::vector<long> counted(tables.size(), 0);
    long failures = 0;
    for (const table_calls::Call& call : calls) {
        const double value = correctlyRounded(call.function, call.argument);
        reference.push_back(value);
        ++counted[static_cast<std::size_t>(call.table)];
        if (own(call.function, call.argument) != value) {
            ++missed[static_cast<std::size_t>(call.table)];
            if (++failures <= 10) {
                std::fprintf(stderr, "%s(%a): own %a, correctly rounded %a\n",
                             table_calls::functionName(call.function), call.argument,
                             own(call.function, call.argument), value);
            }
        }
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::printf("%-24s %9ld calls, own evaluation differs in %ld\n", tables[t].name, counted[t],
                    missed[t]);
    }
    if (argc == 2) {
        std::FILE* out = std::fopen(argv[1], "wb");
        if (out == nullptr ||
            std::fwrite(reference.data(), sizeof(double), reference.size(), out) !=
                reference.size() ||
            std::fclose(out) != 0) {
            std::perror(argv[1]);
            return 1;
        }
    }
    return failures == 0 ? 0 : 1;
}
