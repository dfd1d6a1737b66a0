// The stand-in host program: loads the module with LoadLibrary and calls mexFunction the way the
// host does, through the stand-in libmx.dll and libmex.dll.
//
//   mex_host MODULE BAD_INPUTS > features.txt
//
// Writes the features of every wave case as a feature dump (dump_format.h), for comparison with the
// Linux build, and checks by itself every call that must fail, among them each case of the
// bad-input table BAD_INPUTS (tests/support/bad_inputs.txt). Exits non-zero if a check failed.
//
// Whether the module owns anything when the host leaves it: the module allocates only through
// the C runtime's malloc family (its import table shows no other allocator), so the host redirects
// the module's own imports of malloc, calloc, realloc and free to counting versions. The count of
// blocks the module holds when an error call jumps out is the check; failing the k-th allocation
// drives the module through each of its out-of-memory paths.
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "bad_inputs.h"
#include "dump_format.h"
#include "host_classes.h"
#include "stand_in_host.h"
#include "wave_cases.h"

namespace {

using MexFunction = void (*)(int, mxArray*[], int, const mxArray*[]);
using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);

// The module's heap blocks, as its redirected imports see them.
struct ModuleHeap {
    std::set<uintptr_t> live;
    std::size_t peak = 0;
    int allocations = 0;
    int failAt = 0;  // the allocation that fails, counting from 1; 0 for none
};

ModuleHeap& moduleHeap() {
    static ModuleHeap heap;
    return heap;
}

// Whether the next allocation is the one set to fail.
bool refuseAllocation() {
    ModuleHeap& heap = moduleHeap();
    ++heap.allocations;
    return heap.allocations == heap.failAt;
}

uintptr_t key(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

void* track(void* block) {
    ModuleHeap& heap = moduleHeap();
    if (block != nullptr) {
        heap.live.insert(key(block));
        heap.peak = std::max(heap.peak, heap.live.size());
    }
    return block;
}

void untrack(uintptr_t block) {
    moduleHeap().live.erase(block);
}

long held() {
    return static_cast<long>(moduleHeap().live.size());
}

void* countingMalloc(std::size_t size) {
    return refuseAllocation() ? nullptr : track(std::malloc(size));
}

void* countingCalloc(std::size_t count, std::size_t size) {
    return refuseAllocation() ? nullptr : track(std::calloc(count, size));
}

void* countingRealloc(void* block, std::size_t size) {
    if (refuseAllocation()) {
        return nullptr;
    }
    const uintptr_t original = key(block);
    void* moved = std::realloc(block, size);
    if (moved != nullptr) {
        untrack(original);
    }
    return track(moved);
}

// Blocks from before the redirection (the module's runtime start-up) are released but not counted.
void countingFree(void* block) {
    untrack(key(block));
    std::free(block);
}

// Points the module's imports of the C runtime's allocator at the counting versions. Returns how
// many of malloc and free were found: both must be, or the count would miss blocks.
int redirectAllocator(HMODULE module) {
    unsigned char* base = reinterpret_cast<unsigned char*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const struct {
        const char* name;
        void* replacement;
        bool essential;
    } redirections[] = {
        {"malloc", reinterpret_cast<void*>(&countingMalloc), true},
        {"calloc", reinterpret_cast<void*>(&countingCalloc), false},
        {"realloc", reinterpret_cast<void*>(&countingRealloc), false},
        {"free", reinterpret_cast<void*>(&countingFree), true},
    };
    int essentials = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR* library =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) {
            continue;
        }
        const IMAGE_THUNK_DATA* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const char* name = reinterpret_cast<const char*>(
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)
                    ->Name);
            for (const auto& redirection : redirections) {
                if (std::strcmp(name, redirection.name) != 0) {
                    continue;
                }
                DWORD protection = 0;
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                               &protection);
                slots->u1.Function = reinterpret_cast<uintptr_t>(redirection.replacement);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection,
                               &protection);
                essentials += redirection.essential ? 1 : 0;
            }
        }
    }
    return essentials;
}

// What one call of mexFunction did.
struct Outcome {
    bool left = false;  // the host's error call (or a warning made an error) was taken
    // Blocks the module obtained in the call and still held when the host left it, and when the
    // call was over.
    long heldAtLeave = 0;
    long heldAfter = 0;
    int hostObjectsAfter = 0;  // host objects made in the call and not released
    std::string id;
    std::string text;
    int warnings = 0;
    std::string warningId;
    bool hasResult = false;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> values;
};

MexFunction entry = nullptr;
std::jmp_buf errorJump;

Outcome call(int nlhs, int nrhs, const mxArray* inputs[]) {
    Outcome outcome{};
    const long heldBefore = held();
    const int hostObjectsBefore = standInLiveHostObjects();
    standInClearMessages();
    standInSetErrorJump(&errorJump);
    std::vector<mxArray*> outputs(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), nullptr);
    if (setjmp(errorJump) == 0) {
        entry(nlhs, outputs.data(), nrhs, inputs);
    } else {
        // Nothing of the module has run since it called the host.
        outcome.left = true;
        outcome.heldAtLeave = held() - heldBefore;
        outcome.id = standInErrorId();
        outcome.text = standInErrorText();
    }
    outcome.warnings = standInWarningCount();
    outcome.warningId = standInWarningId();
    if (outputs[0] != nullptr && !outcome.left) {
        outcome.hasResult = true;
        outcome.rows = mxGetM(outputs[0]);
        outcome.columns = mxGetN(outputs[0]);
        const double* values = static_cast<const double*>(mxGetData(outputs[0]));
        outcome.values.assign(values, values + outcome.rows * outcome.columns);
    }
    standInDestroyArray(outputs[0]);
    standInEndCall();
    outcome.heldAfter = held() - heldBefore;
    outcome.hostObjectsAfter = standInLiveHostObjects() - hostObjectsBefore;
    return outcome;
}

int failures = 0;

void check(bool condition, const std::string& what) {
    if (!condition) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

// After every call: the module holds nothing from it and every host object has been released.
void checkReleased(const Outcome& outcome, const std::string& label) {
    check(outcome.heldAfter == 0, label + ": the module still holds " +
                                      std::to_string(outcome.heldAfter) + " blocks after the call");
    check(outcome.hostObjectsAfter == 0, label + ": host objects are left over");
}

// An error the module raised: through the error call, with nothing of its own alive, and nothing
// left over after the call.
void checkLeft(const Outcome& outcome, const std::string& id, const std::string& label) {
    checkReleased(outcome, label);
    check(outcome.left, label + ": the call returned instead of raising " + id);
    if (outcome.left) {
        check(outcome.id == id, label + ": raised '" + outcome.id + "', not '" + id + "'");
        check(!outcome.text.empty(), label + ": no message");
        check(outcome.heldAtLeave == 0, label + ": the module held " +
                                            std::to_string(outcome.heldAtLeave) +
                                            " blocks when the host left it");
    }
}

struct Arrays {
    std::vector<mxArray*> arrays;
    ~Arrays() {
        for (mxArray* array : arrays) {
            standInDestroyArray(array);
        }
    }
    mxArray* add(mxArray* array) {
        arrays.push_back(array);
        return array;
    }
};

template <typename T>
mxArray* numeric(Arrays& arrays, mxClassID id, const std::vector<double>& values, bool column) {
    const std::size_t count = values.size();
    mxArray* array =
        arrays.add(standInCreateArray(id, column ? count : 1, column ? 1 : count, false, false));
    T* data = static_cast<T*>(mxGetData(array));
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = static_cast<T>(values[i]);
    }
    return array;
}

// A numeric row or column of class `id` holding `values`.
mxArray* numericArray(Arrays& arrays, mxClassID id, const std::vector<double>& values,
                      bool column) {
    SampleType type = SampleType::kDouble;
    sampleTypeOf(id, type);
    return withSampleType(
        type, [&](auto zero) { return numeric<decltype(zero)>(arrays, id, values, column); });
}

mxArray* doubles(Arrays& arrays, const std::vector<double>& values) {
    return numeric<double>(arrays, mxDOUBLE_CLASS, values, false);
}

mxArray* scalar(Arrays& arrays, double value) {
    return doubles(arrays, {value});
}

void writeFeatures(const char* name, int32_t rate, const Outcome& outcome) {
    dump_format::writeHeader(stdout, name, rate, static_cast<int32_t>(outcome.columns));
    for (double value : outcome.values) {
        dump_format::writeValue(stdout, value);
    }
}

// Every wave case, each in a class of its own, as a row or a column.
void runWaveCases() {
    const mxClassID narrowClasses[] = {mxDOUBLE_CLASS, mxINT16_CLASS, mxINT8_CLASS, mxSINGLE_CLASS};
    int index = 0;
    for (const wave_cases::WaveCase& c : wave_cases::kCases) {
        const std::vector<int32_t> samples = wave_cases::makeWave(c);
        const std::vector<double> values(samples.begin(), samples.end());
        Arrays arrays;
        const bool column = index % 2 == 0;
        const mxClassID id =
            c.wide ? (index % 2 == 0 ? mxINT32_CLASS : mxDOUBLE_CLASS) : narrowClasses[index % 4];
        mxArray* wave = numericArray(arrays, id, values, column);
        const mxArray* inputs[] = {wave, scalar(arrays, c.rate)};
        moduleHeap().peak = 0;
        const Outcome outcome = call(1, 2, inputs);
        const std::string label = std::string("wave case ") + c.name;
        check(!outcome.left, label + ": raised " + outcome.id + ": " + outcome.text);
        check(outcome.hasResult && outcome.rows == 39, label + ": no 39-row result");
        check(outcome.warnings == (c.wide ? 1 : 0), label + ": wrong number of warnings");
        check(moduleHeap().peak > 0, label + ": the module's allocations were not seen");
        checkReleased(outcome, label);
        writeFeatures(c.name, c.rate, outcome);
        ++index;
    }
}

std::string usageMessage(const std::string& name) {
    return name + " requires 2 input arguments.\nUsage: feature = " + name +
           "(wave, fs)\n\t(Note that wave must be 8-bit or 16-bit signed integer)";
}

std::string outputsMessage(const std::string& name) {
    return name + " returns one output.\nUsage: feature = " + name + "(wave, fs)";
}

void runInputCounts() {
    Arrays arrays;
    mxArray* wave = doubles(arrays, std::vector<double>(1000, 3.0));
    mxArray* fs = scalar(arrays, 16000);
    const mxArray* inputs[] = {wave, fs, fs};
    const std::string longName(100, 'n');
    for (const std::string& name : {std::string("mfcc39"), longName}) {
        standInSetFunctionName(name.c_str());
        for (int count : {0, 1, 3}) {
            const std::string label = "usage with " + std::to_string(count) + " inputs";
            const Outcome outcome = call(1, count, inputs);
            checkLeft(outcome, "mfcc39:usage", label);
            check(outcome.text == usageMessage(name),
                  label + ": message is '" + outcome.text + "'");
        }
        const Outcome outputs = call(2, 2, inputs);
        checkLeft(outputs, "mfcc39:tooManyOutputs", "two outputs");
        check(outputs.text == outputsMessage(name),
              "two outputs: message is '" + outputs.text + "'");
    }
    standInSetFunctionName("mfcc39");
}

// An array of the bad-input table, as its description says.
mxArray* build(Arrays& arrays, const bad_inputs::Argument& argument, bool isWave) {
    mxArray* array = nullptr;
    switch (argument.kind) {
        case bad_inputs::Kind::kGood: {
            std::vector<double> values(bad_inputs::kGoodWaveLength);
            for (std::size_t k = 0; k < values.size(); ++k) {
                values[k] = bad_inputs::goodWaveValue(k);
            }
            array = isWave ? doubles(arrays, values) : scalar(arrays, bad_inputs::kGoodRate);
            break;
        }
        case bad_inputs::Kind::kScalar:
            array = scalar(arrays, argument.number);
            break;
        case bad_inputs::Kind::kArray:
            array = arrays.add(
                standInCreateArray(argument.cls, argument.rows, argument.columns, false, false));
            break;
        case bad_inputs::Kind::kWith: {
            SampleType type = SampleType::kDouble;
            sampleTypeOf(argument.cls, type);
            array = withSampleType(type, [&arrays, &argument](auto zero) {
                using T = decltype(zero);
                std::vector<double> values(bad_inputs::kGoodWaveLength);
                for (std::size_t k = 0; k < values.size(); ++k) {
                    values[k] = bad_inputs::goodWaveValue(k);
                }
                mxArray* typed = numeric<T>(arrays, argument.cls, values, false);
                static_cast<T*>(mxGetData(typed))[bad_inputs::kReplacedIndex] =
                    bad_inputs::parsed<T>(argument.text);
                return typed;
            });
            break;
        }
        case bad_inputs::Kind::kValues:
            array = doubles(arrays, argument.values);
            break;
        case bad_inputs::Kind::kUnread:
            array = arrays.add(
                standInCreateUnreadableArray(argument.cls, argument.rows, argument.columns));
            break;
    }
    standInMarkArray(array, argument.complex, argument.sparse);
    return array;
}

// Each case of the bad-input table.
void runBadInputs(const char* table) {
    const std::vector<bad_inputs::Case> cases = bad_inputs::read(table);
    check(!cases.empty(), std::string("the bad-input table ") + table + " has cases");
    for (const bad_inputs::Case& c : cases) {
        Arrays arrays;
        const mxArray* inputs[] = {build(arrays, c.wave, true), build(arrays, c.fs, false)};
        checkLeft(call(1, 2, inputs), c.id, c.name);
    }
}

// Waves shorter than one frame give a 39 x 0 result, also when no output was requested.
void runShortInputs() {
    Arrays arrays;
    mxArray* fs = scalar(arrays, 16000);
    const struct {
        const char* label;
        mxArray* wave;
        int nlhs;
    } cases[] = {
        {"319 samples", doubles(arrays, std::vector<double>(319, 7.0)), 1},
        {"empty wave", doubles(arrays, {}), 1},
        {"319 samples, no output requested", doubles(arrays, std::vector<double>(319, 7.0)), 0},
    };
    for (const auto& c : cases) {
        const mxArray* inputs[] = {c.wave, fs};
        const Outcome outcome = call(c.nlhs, 2, inputs);
        check(!outcome.left, std::string(c.label) + ": raised " + outcome.id);
        check(outcome.hasResult && outcome.rows == 39 && outcome.columns == 0,
              std::string(c.label) + ": not a 39 x 0 result");
        checkReleased(outcome, c.label);
    }
}

// The host leaving from its other calls: a warning the user made an error, a result it could not
// allocate, and every allocation of the module failing in turn.
void runOtherLeaves() {
    Arrays arrays;
    std::vector<double> values(16000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<double>(static_cast<int>(i * 37 % 251) - 125);
    }
    mxArray* wave = doubles(arrays, values);
    mxArray* fs = scalar(arrays, 16000);
    const mxArray* inputs[] = {wave, fs};

    values[5] = 300;  // outside -128 ... 127: the module warns that it wraps
    mxArray* wrapping = doubles(arrays, values);
    const mxArray* wrappingInputs[] = {wrapping, fs};
    // Within -1 ... 1 with fractions: the module warns that nearly every sample is 0.
    std::vector<double> unscaled(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        unscaled[i] = static_cast<double>(static_cast<int>(i * 37 % 251) - 125) / 128.0;
    }
    mxArray* silent = doubles(arrays, unscaled);
    const mxArray* silentInputs[] = {silent, fs};
    const Outcome warned = call(1, 2, silentInputs);
    check(!warned.left && warned.hasResult && warned.warnings == 1 &&
              warned.warningId == "mfcc39:silentWave",
          "audio within -1 ... 1: one warning, mfcc39:silentWave");
    checkReleased(warned, "audio within -1 ... 1");
    standInSetWarningsAreErrors(true);
    checkLeft(call(1, 2, wrappingInputs), "mfcc39:sampleWrap", "warning made an error");
    checkLeft(call(1, 2, silentInputs), "mfcc39:silentWave", "silent-wave warning made an error");
    standInSetWarningsAreErrors(false);

    standInFailNextCreate();
    checkLeft(call(1, 2, inputs), "standIn:outOfMemory", "result not allocated");

    moduleHeap().allocations = 0;
    const Outcome complete = call(1, 2, inputs);
    const int allocations = moduleHeap().allocations;
    check(!complete.left && allocations > 0, "the reference call for allocation failures");
    // The first allocation that fails makes the C++ runtime build its unwinding tables, which it
    // keeps for the module's lifetime: one failure beforehand, so that the checked calls start
    // with them in place.
    moduleHeap().allocations = 0;
    moduleHeap().failAt = 1;
    call(1, 2, inputs);
    for (int k = 1; k <= allocations; ++k) {
        moduleHeap().allocations = 0;
        moduleHeap().failAt = k;
        const std::string label = "allocation " + std::to_string(k) + " failing";
        checkLeft(call(1, 2, inputs), "mfcc39:outOfMemory", label);
    }
    moduleHeap().failAt = 0;
    std::fprintf(stderr, "each of the module's %d allocations failed in turn\n", allocations);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mex_host MODULE BAD_INPUTS\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    entry = reinterpret_cast<MexFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "mexFunction")));
    if (entry == nullptr) {
        std::fprintf(stderr, "%s exports no mexFunction\n", argv[1]);
        return 1;
    }
    if (redirectAllocator(module) != 2) {
        std::fprintf(stderr, "%s does not allocate through msvcrt's malloc and free\n", argv[1]);
        return 1;
    }
    runWaveCases();
    runInputCounts();
    runBadInputs(argv[2]);
    runShortInputs();
    runOtherLeaves();
    FreeLibrary(module);
    std::fprintf(stderr, "%s\n", failures == 0 ? "all host checks passed" : "host checks FAILED");
    return failures == 0 ? 0 : 1;
}
