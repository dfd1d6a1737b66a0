// Every call of cos, sin and log that the per-call tables make, at every rate, in the builders'
// order, and the tables grouped for reports.
#pragma once

#include <cstdint>
#include <vector>

#include "table_builders.h"

namespace table_calls {

enum class Function : uint8_t { cos, sin, log };

struct Call {
    int table;  // index into buildAll's tables
    Function function;
    double argument;
};

inline const char* functionName(Function f) {
    return f == Function::cos ? "cos" : f == Function::sin ? "sin" : "log";
}

// Records the calls and answers each with `answer(function, argument)`.
template <typename Answer>
struct Evaluator {
    Answer answer;
    std::vector<Call>* calls = nullptr;  // where the calls are recorded, if anywhere
    int table = 0;
    double cos(double x) { return record(Function::cos, x); }
    double sin(double x) { return record(Function::sin, x); }
    double log(double x) { return record(Function::log, x); }
    double record(Function f, double x) {
        if (calls != nullptr) {
            calls->push_back(Call{table, f, x});
        }
        return answer(f, x);
    }
};

struct Table {
    const char* name;
    std::vector<uint64_t> stored;
};

// Builds every table with `evaluate` (an Evaluator), one entry per table.
template <typename Evaluate>
std::vector<Table> buildAll(Evaluate& evaluate) {
    static const auto lengths = table_builders::windowLengths();
    static const auto pairs = table_builders::periodsAndSizes();
    std::vector<Table> tables = {{"twiddle seeds", {}}, {"Hamming windows", {}},
                                 {"cosine table", {}},  {"lifter", {}},
                                 {"filterbanks", {}},   {"silence floor", {}}};
    evaluate.table = 0;
    table_builders::twiddleSeeds(evaluate, tables[0].stored);
    evaluate.table = 1;
    table_builders::hammingWindows(evaluate, lengths, tables[1].stored);
    evaluate.table = 2;
    table_builders::cosineTable(evaluate, tables[2].stored);
    evaluate.table = 3;
    table_builders::lifter(evaluate, tables[3].stored);
    evaluate.table = 4;
    table_builders::filterBanks(evaluate, pairs, tables[4].stored);
    evaluate.table = 5;
    table_builders::energyFloor(evaluate, tables[5].stored);
    return tables;
}

}  // namespace table_calls
