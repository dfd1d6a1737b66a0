// The stand-in host: the host calls a module makes, over arrays of the tests' making, and the call
// of its mexFunction.
#include "stand_in_host.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "host_classes.h"

// An array: its class, shape, flags and values (stored in doubles, so any class is aligned).
struct mxArrayOpaque {
    mxClassID cls = mxUNKNOWN_CLASS;
    std::size_t rows = 0;
    std::size_t columns = 0;
    bool complex = false;
    bool sparse = false;
    bool readable = true;
    std::unique_ptr<double[]> storage;
};

namespace stand_in {
namespace {

// The host's exit by exception.
struct HostExit : std::exception {
    const char* what() const noexcept override { return "the host abandoned the call"; }
};

// The call in progress.
struct HostCall {
    Options options;
    Outcome outcome;
    std::jmp_buf exitPoint;
    std::vector<mxArray*> created;
    std::vector<void*> hostMemory;
};
// The host's one piece of state: its calls take no context, so the module's calls into the host
// find the call in progress here. Set only while mexFunction runs.
HostCall* gCall = nullptr;

HostCall& current() {
    if (gCall == nullptr) {
        std::fprintf(stderr, "stand-in host: a host call outside mexFunction\n");
        std::abort();
    }
    return *gCall;
}

// Leaves the module as the options say. Nothing with a destructor is alive in this frame.
[[noreturn]] void leave() {
    if (current().options.exit == Exit::kLongJump) {
        std::longjmp(current().exitPoint, 1);
    }
    throw HostExit();
}

std::string format(const char* text, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, text, measure);
    va_end(measure);
    std::string result(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(result.data(), result.size() + 1, text, args);
    return result;
}

void recordError(const char* id, const char* formatText, std::string text) {
    Outcome& outcome = current().outcome;
    outcome.raised = true;
    outcome.errorId = id;
    outcome.errorFormat = formatText;
    outcome.errorText = std::move(text);
}

// Runs the module, catching the long jump; false when it left through the host.
bool runWithLongJump(HostCall& host, const Module& module, int nlhs, mxArray** plhs, int nrhs,
                     const mxArray** prhs) {
    if (setjmp(host.exitPoint) != 0) {
        return false;
    }
    module.entry(nlhs, plhs, nrhs, prhs);
    return true;
}

bool run(HostCall& host, const Module& module, int nlhs, mxArray** plhs, int nrhs,
         const mxArray** prhs) {
    if (host.options.exit == Exit::kLongJump) {
        return runWithLongJump(host, module, nlhs, plhs, nrhs, prhs);
    }
    try {
        module.entry(nlhs, plhs, nrhs, prhs);
    } catch (const HostExit&) {
        return false;
    }
    return true;
}

template <typename T>
double first(const void* values) {
    T value;
    std::memcpy(&value, values, sizeof value);
    return static_cast<double>(value);
}

Array newArray(mxClassID cls, std::size_t rows, std::size_t columns, std::size_t bytes) {
    Array array(new mxArrayOpaque);
    array->cls = cls;
    array->rows = rows;
    array->columns = columns;
    array->storage.reset(new double[(bytes + sizeof(double) - 1) / sizeof(double) + 1]());
    return array;
}

}  // namespace

void ArrayDeleter::operator()(mxArray* array) const noexcept {
    delete array;
}

Array makeArray(mxClassID cls, std::size_t rows, std::size_t columns, const void* bytes,
                std::size_t byteCount) {
    Array array = newArray(cls, rows, columns, byteCount);
    if (byteCount > 0) {
        std::memcpy(array->storage.get(), bytes, byteCount);
    }
    return array;
}

Array makeOpaque(mxClassID cls, std::size_t rows, std::size_t columns) {
    return newArray(cls, rows, columns, sizeof(double) * rows * columns);
}

Array makeUnreadable(mxClassID cls, std::size_t rows, std::size_t columns) {
    Array array = newArray(cls, rows, columns, 0);
    array->readable = false;
    return array;
}

Array markComplex(Array array) {
    array->complex = true;
    return array;
}

Array markSparse(Array array) {
    array->sparse = true;
    return array;
}

std::size_t rowsOf(const mxArray* array) {
    return array->rows;
}

std::size_t columnsOf(const mxArray* array) {
    return array->columns;
}

double valueOf(const mxArray* array, std::size_t i) {
    return array->storage[i];
}

Outcome call(const Module& module, const std::vector<const mxArray*>& inputs, int outputs,
             const Options& options) {
    HostCall host;
    host.options = options;
    std::vector<mxArray*> plhs(static_cast<std::size_t>(outputs < 1 ? 1 : outputs), nullptr);
    std::vector<const mxArray*> prhs(inputs);
    const int before = module.heldBlocks();
    gCall = &host;
    host.outcome.returned =
        run(host, module, outputs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
    gCall = nullptr;
    for (std::size_t i = 1; i < plhs.size(); ++i) {
        host.outcome.outputsSetBeyondFirst += plhs[i] != nullptr ? 1 : 0;
    }
    host.outcome.arraysMade = static_cast<int>(host.created.size());
    // What a host does at the end of a call: output 1 goes to the caller after a return, and
    // everything else made during the call is released.
    for (mxArray* array : host.created) {
        if (host.outcome.returned && array == plhs[0]) {
            host.outcome.output.reset(array);
        } else {
            delete array;
        }
    }
    for (void* block : host.hostMemory) {
        std::free(block);
    }
    host.outcome.allocationsLeft = module.heldBlocks() - before;
    return std::move(host.outcome);
}

}  // namespace stand_in

using stand_in::current;

// The host calls, which on Windows the stand-ins of the host's libraries forward to.
extern "C" {

STAND_IN_API const char* mexFunctionName(void) {
    return current().options.name.c_str();
}

STAND_IN_API void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    {
        std::va_list args;
        va_start(args, format);
        stand_in::recordError(id, format, stand_in::format(format, args));
        va_end(args);
    }
    stand_in::leave();
}

STAND_IN_API void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
    {
        std::va_list args;
        va_start(args, format);
        std::string text = stand_in::format(format, args);
        va_end(args);
        stand_in::Outcome& outcome = current().outcome;
        if (current().options.warningsAreErrors) {
            stand_in::recordError(id, format, std::move(text));
        } else {
            outcome.warningIds.push_back(id);
            outcome.warningFormats.push_back(format);
            outcome.warningTexts.push_back(std::move(text));
            return;
        }
    }
    stand_in::leave();
}

STAND_IN_API std::size_t mxGetM(const mxArray* array) {
    return array->rows;
}

STAND_IN_API std::size_t mxGetN(const mxArray* array) {
    return array->columns;
}

STAND_IN_API void* mxGetData(const mxArray* array) {
    if (!array->readable) {
        stand_in::recordError("standIn:unreadable", "%s", "the values of this array were read");
        stand_in::leave();
    }
    return array->storage.get();
}

STAND_IN_API mxClassID mxGetClassID(const mxArray* array) {
    return array->cls;
}

STAND_IN_API bool mxIsComplex(const mxArray* array) {
    return array->complex;
}

STAND_IN_API bool mxIsSparse(const mxArray* array) {
    return array->sparse;
}

STAND_IN_API double mxGetScalar(const mxArray* array) {
    // As a real host does for an empty array: its own error, not the gateway's.
    if (array->rows == 0 || array->columns == 0) {
        stand_in::recordError("standIn:scalarOfEmpty", "%s", "no first value to read");
        stand_in::leave();
    }
    SampleType type = SampleType::kDouble;
    if (!sampleTypeOf(array->cls, type)) {
        stand_in::recordError("standIn:scalarOfNonNumeric", "%s", "not a numeric array");
        stand_in::leave();
    }
    const void* values = mxGetData(array);
    return withSampleType(type,
                          [values](auto zero) { return stand_in::first<decltype(zero)>(values); });
}

// A new matrix for the module, failing as the options say; every byte 0xFF (a NaN in every value),
// which the module must write whole.
STAND_IN_API mxArray* mxCreateUninitNumericMatrix(mwSize rows, mwSize columns, mxClassID classid,
                                                  mxComplexity complexity) {
    stand_in::HostCall& host = current();
    if (host.options.resultAllocation == stand_in::ResultAllocation::kReturnsNull) {
        return nullptr;
    }
    if (host.options.resultAllocation == stand_in::ResultAllocation::kLeaves) {
        stand_in::recordError("standIn:outOfMemory", "%s", "out of memory");
        stand_in::leave();
    }
    if (classid != mxDOUBLE_CLASS || complexity != mxREAL) {
        std::abort();
    }
    stand_in::Array array =
        stand_in::newArray(mxDOUBLE_CLASS, rows, columns, sizeof(double) * rows * columns);
    std::memset(array->storage.get(), 0xFF, sizeof(double) * rows * columns);
    host.created.push_back(array.get());
    return array.release();
}

STAND_IN_API void* mxMalloc(std::size_t size) {
    stand_in::HostCall& host = current();
    if (host.options.hostMemoryFails) {
        return nullptr;
    }
    void* block = std::malloc(size);
    host.hostMemory.push_back(block);
    return block;
}
}
