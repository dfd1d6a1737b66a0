// How a platform's C library fares in the per-call tables: for every cos, sin and log they take,
// at every rate, the library's result against the correctly rounded one (from
// correctly_rounded_tables), and whether a difference reaches a value that the module keeps. On
// Windows, both the MinGW runtime's own functions and those of msvcrt.dll are measured.
//
//   c_library_study REFERENCE [--faithful | --own-only]
//
// --faithful also shows which kept values a library one ulp off could change at all; --own-only
// checks the extraction's own evaluation alone (for a second compiler over the same library).
//
// Prints one line per library and table. Exits non-zero if the extraction's own evaluation
// (own_math.h) differs here from the correctly rounded value anywhere: that is what makes the
// tables the same on every platform.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "own_math.h"
#include "table_calls.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using table_calls::Call;
using table_calls::Function;
using table_calls::Table;

using MathFunction = double (*)(double);

struct Library {
    std::string name;
    MathFunction cos;
    MathFunction sin;
    MathFunction log;
    double evaluate(Function f, double x) const {
        return f == Function::cos ? cos(x) : f == Function::sin ? sin(x) : log(x);
    }
};

double ownCos(double x) {
    return tableCos(x);
}
double ownSin(double x) {
    return tableSin(x);
}
double ownLog(double x) {
    return tableLog(x);
}
double platformCos(double x) {
    return std::cos(x);
}
double platformSin(double x) {
    return std::sin(x);
}
double platformLog(double x) {
    return std::log(x);
}

std::vector<Library> libraries() {
    std::vector<Library> all = {
        {"own evaluation", ownCos, ownSin, ownLog},
        {"C library", platformCos, platformSin, platformLog},
    };
#if defined(_WIN32)
    // The functions that msvcrt.dll itself exports, beside the runtime's own linked in.
    HMODULE msvcrt = LoadLibraryA("msvcrt.dll");
    if (msvcrt != nullptr) {
        const auto find = [&](const char* name) {
            return reinterpret_cast<MathFunction>(
                reinterpret_cast<void*>(GetProcAddress(msvcrt, name)));
        };
        if (find("cos") != nullptr && find("sin") != nullptr && find("log") != nullptr) {
            all.push_back({"msvcrt.dll", find("cos"), find("sin"), find("log")});
        }
    }
#endif
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string option = argc == 3 ? argv[2] : "";
    const bool faithful = option == "--faithful";
    const bool ownOnly = option == "--own-only";
    if (argc < 2 || argc > 3 || (argc == 3 && !faithful && !ownOnly)) {
        std::fprintf(stderr, "usage: c_library_study REFERENCE [--faithful | --own-only]\n");
        return 2;
    }
    std::vector<Call> calls;
    auto none = [](Function, double) { return 1.0; };
    table_calls::Evaluator<decltype(none)> recorder{none, &calls};
    table_calls::buildAll(recorder);

    std::vector<double> reference(calls.size());
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr ||
        std::fread(reference.data(), sizeof(double), reference.size(), in) != reference.size()) {
        std::perror(argv[1]);
        return 1;
    }
    std::fclose(in);

    // The tables as the correctly rounded values make them.
    std::size_t next = 0;
    auto replay = [&](Function, double) { return reference[next++]; };
    table_calls::Evaluator<decltype(replay)> exact{replay};
    const std::vector<Table> expected = table_calls::buildAll(exact);

    // A library one ulp off the correctly rounded value, above and below, everywhere: which kept
    // values a faithfully rounded library could change at all.
    for (const double direction : {1.0, -1.0}) {
        if (!faithful) {
            break;
        }
        next = 0;
        auto nudged = [&](Function, double) {
            const double value = reference[next++];
            return std::nextafter(value, direction * HUGE_VAL);
        };
        table_calls::Evaluator<decltype(nudged)> evaluator{nudged};
        const std::vector<Table> built = table_calls::buildAll(evaluator);
        for (std::size_t t = 0; t < expected.size(); ++t) {
            long differing = 0;
            for (std::size_t v = 0; v < expected[t].stored.size(); ++v) {
                differing += built[t].stored[v] != expected[t].stored[v] ? 1 : 0;
            }
            std::printf("one ulp %-5s of correct rounding: %-24s %ld of %zu kept values change\n",
                        direction > 0 ? "above" : "below", expected[t].name, differing,
                        expected[t].stored.size());
        }
    }

    int status = 0;
    std::printf("%-16s %-24s %9s %11s %13s\n", "library", "table", "calls", "not rounded",
                "kept differs");
    std::vector<Library> measured = libraries();
    if (ownOnly) {
        measured.resize(1);
    }
    for (const Library& library : measured) {
        std::vector<long> wrong(expected.size(), 0);
        std::vector<long> counted(expected.size(), 0);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto t = static_cast<std::size_t>(calls[i].table);
            ++counted[t];
            if (library.evaluate(calls[i].function, calls[i].argument) != reference[i]) {
                ++wrong[t];
            }
        }
        auto answer = [&](Function f, double x) { return library.evaluate(f, x); };
        table_calls::Evaluator<decltype(answer)> evaluator{answer};
        const std::vector<Table> built = table_calls::buildAll(evaluator);
        for (std::size_t t = 0; t < expected.size(); ++t) {
            long differing = 0;
            for (std::size_t v = 0; v < expected[t].stored.size(); ++v) {
                differing += built[t].stored[v] != expected[t].stored[v] ? 1 : 0;
            }
            std::printf("%-16s %-24s %9ld %11ld %13ld\n", library.name.c_str(), expected[t].name,
                        counted[t], wrong[t], differing);
            if (library.name == "own evaluation" && (wrong[t] != 0 || differing != 0)) {
                status = 1;
            }
        }
    }
    return status;
}
