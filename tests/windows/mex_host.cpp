// Loads the Windows module as a host does, with LoadLibrary, and proves what only that load shows:
// the loader resolves the module's imports against the stand-ins of the host's two libraries,
// libmx.dll and libmex.dll, which forward them to the stand-in host that this program calls the
// module through; each of those imports works; and the module's own C runtime, whose malloc
// family this program redirects in the module's import table, leaves nothing allocated. How the
// gateway behaves on every input is the gateway suite's, which runs under wine as well.
//
//   mex_host MODULE > features.txt
//
// Writes the features the module gives for every wave case as a feature dump (dump_format.h),
// for comparison with the Linux build. Exits non-zero if a check failed.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dump_format.h"
#include "host_classes.h"
#include "mfcc39.h"
#include "stand_in_host.h"
#include "wave_cases.h"

namespace {

// The module's heap blocks, as its redirected imports see them: the module's runtime holds its
// allocator's state in the module, so the counting does too, in this one place.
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

int heldBlocks() {
    return static_cast<int>(moduleHeap().live.size());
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

int failures = 0;

void check(bool condition, const std::string& what) {
    if (!condition) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

// The module's frames unwind with a C++ runtime of its own, which another module's exception
// cannot pass through on 32-bit Windows (tests/stand_in_host/CMakeLists.txt): the host leaves the
// module by a long jump, which skips its frames.
stand_in::Options longJumpHost() {
    stand_in::Options options;
    options.exit = stand_in::Exit::kLongJump;
    return options;
}

// An error through the host's error call, with nothing of the module's left.
void checkLeft(const stand_in::Outcome& outcome, const std::string& id, const std::string& label) {
    check(outcome.raised && outcome.errorId == id,
          label + ": raised '" + outcome.errorId + "', not '" + id + "'");
    check(outcome.allocationsLeft == 0, label + ": the module still holds " +
                                            std::to_string(outcome.allocationsLeft) + " blocks");
}

// The wave as a row or a column of class `cls`.
stand_in::Array waveArray(mxClassID cls, const std::vector<int32_t>& samples, bool column) {
    SampleType type = SampleType::kDouble;
    sampleTypeOf(cls, type);
    const std::size_t rows = column ? samples.size() : 1;
    const std::size_t columns = column ? 1 : samples.size();
    return withSampleType(type, [&](auto zero) {
        using T = decltype(zero);
        return stand_in::makeArray(cls, rows, columns,
                                   std::vector<T>(samples.begin(), samples.end()));
    });
}

// Every wave case, each in a class of its own, as a row or a column: every import of the array
// library and the warning reached, the module's allocations seen and none of them held after.
void runWaveCases(const stand_in::Module& module) {
    const mxClassID narrowClasses[] = {mxDOUBLE_CLASS, mxINT16_CLASS, mxINT8_CLASS, mxSINGLE_CLASS};
    int index = 0;
    for (const wave_cases::WaveCase& c : wave_cases::kCases) {
        const bool column = index % 2 == 0;
        const mxClassID cls =
            c.wide ? (column ? mxINT32_CLASS : mxDOUBLE_CLASS) : narrowClasses[index % 4];
        ++index;
        const stand_in::Array wave = waveArray(cls, wave_cases::makeWave(c), column);
        const stand_in::Array fs = stand_in::makeScalar(c.rate);
        moduleHeap().peak = 0;
        const stand_in::Outcome outcome =
            stand_in::call(module, {wave.get(), fs.get()}, 1, longJumpHost());
        const std::string label = std::string("wave case ") + c.name;
        check(outcome.returned, label + ": raised " + outcome.errorId + ": " + outcome.errorText);
        if (!outcome.returned) {
            continue;
        }
        const std::size_t frames = stand_in::columnsOf(outcome.output.get());
        const std::size_t rows = stand_in::rowsOf(outcome.output.get());
        check(rows == static_cast<std::size_t>(kFeaturesPerFrame), label + ": not a 39-row result");
        check(outcome.warningIds ==
                  std::vector<std::string>(c.wide ? 1 : 0, std::string("mfcc39:sampleWrap")),
              label + ": the wrong warnings");
        check(moduleHeap().peak > 0, label + ": the module's allocations were not seen");
        check(outcome.allocationsLeft == 0, label + ": the module still holds blocks");
        check(outcome.arraysMade == 1, label + ": the module made arrays beyond its result");
        dump_format::writeHeader(stdout, c.name, c.rate, static_cast<int32_t>(frames));
        for (std::size_t i = 0; i < rows * frames; ++i) {
            dump_format::writeValue(stdout, stand_in::valueOf(outcome.output.get(), i));
        }
    }
}

// The imports that only an error reaches: the name, host memory and the error call.
void runUsage(const stand_in::Module& module) {
    const stand_in::Outcome outcome = stand_in::call(module, {}, 1, longJumpHost());
    checkLeft(outcome, "mfcc39:usage", "no inputs");
    check(outcome.errorText.rfind("mfcc39 requires 2 input arguments.", 0) == 0,
          "no inputs: the message is '" + outcome.errorText + "'");
}

// Every allocation of the module's runtime failing in turn.
void runAllocationFailures(const stand_in::Module& module) {
    std::vector<double> values(16000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<double>(static_cast<int>(i * 37 % 251) - 125);
    }
    const stand_in::Array wave = stand_in::makeRow(values);
    const stand_in::Array fs = stand_in::makeScalar(16000);
    moduleHeap().allocations = 0;
    const stand_in::Outcome complete =
        stand_in::call(module, {wave.get(), fs.get()}, 1, longJumpHost());
    const int allocations = moduleHeap().allocations;
    check(complete.returned && allocations > 0, "the reference call for allocation failures");
    // The first allocation that fails makes the C++ runtime build its unwinding tables, which it
    // keeps for the module's lifetime: one failure beforehand, so that the checked calls start
    // with them in place.
    moduleHeap().allocations = 0;
    moduleHeap().failAt = 1;
    stand_in::call(module, {wave.get(), fs.get()}, 1, longJumpHost());
    for (int k = 1; k <= allocations; ++k) {
        moduleHeap().allocations = 0;
        moduleHeap().failAt = k;
        checkLeft(stand_in::call(module, {wave.get(), fs.get()}, 1, longJumpHost()),
                  "mfcc39:outOfMemory", "allocation " + std::to_string(k) + " failing");
    }
    moduleHeap().failAt = 0;
    std::fprintf(stderr, "each of the module's %d allocations failed in turn\n", allocations);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mex_host MODULE\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    const stand_in::Module module{
        reinterpret_cast<decltype(stand_in::Module::entry)>(
            reinterpret_cast<void*>(GetProcAddress(library, "mexFunction"))),
        &heldBlocks};
    if (module.entry == nullptr) {
        std::fprintf(stderr, "%s exports no mexFunction\n", argv[1]);
        return 1;
    }
    if (redirectAllocator(library) != 2) {
        std::fprintf(stderr, "%s does not allocate through msvcrt's malloc and free\n", argv[1]);
        return 1;
    }
    runWaveCases(module);
    runUsage(module);
    runAllocationFailures(module);
    FreeLibrary(library);
    std::fprintf(stderr, "%s\n", failures == 0 ? "all host checks passed" : "host checks FAILED");
    return failures == 0 ? 0 : 1;
}
