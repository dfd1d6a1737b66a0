// The Python extension mfcc39._engine: one channel of a file through the engine's decoder, and
// corpora on the engine, both with the GIL released. It is built only where the engine's
// libraries are (libsndfile, libmatio, OpenSSL's libcrypto), so that mfcc39._core never needs
// them; the package's Python functions read and corpus check their arguments and call it.
//
// Paths are bytes, as POSIX has them; texts that hold paths reach Python decoded as the file
// system's names are (os.fsdecode) or, for messages, as UTF-8 with any other byte escaped.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <csignal>

#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "identifiers.h"
#include "mfcc39_audio.h"
#include "mfcc39_corpus.h"

namespace py = pybind11;

namespace {
// The scaling a name names, as the engine names them; a ValueError for another.
Normalise normaliseOf(const std::string& name);

// A path as Python names it: os.fsdecode's str, which os functions take back as the same bytes.
py::str pathText(const std::string& path) {
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<ssize_t>(path.size()));
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text);
}

// A message as text: UTF-8, and any byte of a name that is not shown as \xHH.
py::str messageText(const std::string& message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<ssize_t>(message.size()),
                                          "backslashreplace");
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text);
}

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetObject(type, messageText(message).ptr());
    throw py::error_already_set();
}

// (wave, fs, identifier, message) of a decoded request: the int8 samples of its channel and the
// rate, with mfcc39:truncatedFile and the note of a file shorter than its header declares (else ""
// and ""); or None, 0 and the engine's failure.
py::tuple readRequest(const AudioRequest& request) {
    AudioSamples decoded;
    {
        const py::gil_scoped_release released;
        decoded = readChannel(request);
    }
    if (!decoded.read) {
        return py::make_tuple(py::none(), 0, decoded.failure.identifier,
                              messageText(decoded.failure.message));
    }
    auto samples = std::make_unique<std::vector<int8_t>>(std::move(decoded.samples));
    const auto count = static_cast<ssize_t>(samples->size());
    py::array_t<int8_t> wave;  // no samples
    if (count > 0) {
        // The array takes the samples over, without a copy, once the capsule that frees them
        // exists.
        int8_t* data = samples->data();
        const py::capsule owner(
            samples.get(), [](void* vector) { delete static_cast<std::vector<int8_t>*>(vector); });
        samples.release();
        wave = py::array_t<int8_t>(count, data, owner);
    }
    const bool truncated = !decoded.facts.note.empty();
    return py::make_tuple(wave, decoded.facts.rate, truncated ? kTruncatedFileId : "",
                          messageText(decoded.facts.note));
}

// read_channel(path, channel, normalise) -> (wave, fs, identifier, message): the channel (1 for
// the first) of the file at `path`.
py::tuple readFile(const py::bytes& path, int32_t channel, const std::string& normalise) {
    return readRequest(
        AudioRequest{path, channel, normaliseOf(normalise), nullptr, nullptr, {}, nullptr});
}

// read_bytes(data, name, channel, normalise) -> (wave, fs, identifier, message): the same of
// audio bytes in memory, which messages call `name`. `data` stays alive, and unchanged, while the
// call decodes it without the GIL: a bytes object is immutable.
py::tuple readBytes(const py::bytes& data, const std::string& name, int32_t channel,
                    const std::string& normalise) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) {
        throw py::error_already_set();
    }
    AudioRequest request{name, channel, normaliseOf(normalise), nullptr, nullptr, {}, nullptr};
    request.bytes = {bytes, static_cast<std::size_t>(size)};
    return readRequest(request);
}

// Set by the handler below when SIGINT or SIGTERM reaches the process during a run on the main
// thread: the engine then begins no file until the calling thread has run Python's own handler,
// which decides (KeyboardInterrupt stops the run). A signal handler may only set a lock-free
// atomic, so this and Python's handlers are the module's only state, and only while a run lasts.
std::atomic<bool> signalArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
constexpr int kChainedSignals[] = {SIGINT, SIGTERM};
struct sigaction pythonHandlers[std::size(kChainedSignals)];

void onChainedSignal(int signal, siginfo_t* info, void* context) {
    signalArrived.store(true);
    const struct sigaction& python = pythonHandlers[signal == kChainedSignals[0] ? 0 : 1];
    if ((python.sa_flags & SA_SIGINFO) != 0) {
        python.sa_sigaction(signal, info, context);
    } else {
        python.sa_handler(signal);
    }
}

// Puts onChainedSignal before Python's handler of each signal that Python handles (not one left
// to its default or ignored), for as long as it lives; only on the main thread, where Python runs
// its handlers.
class SignalChain {
  public:
    SignalChain() {
        const py::module_ threading = py::module_::import("threading");
        if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) {
            return;
        }
        signalArrived.store(false);
        for (std::size_t i = 0; i < std::size(kChainedSignals); ++i) {
            struct sigaction current {};
            if (sigaction(kChainedSignals[i], nullptr, &current) != 0 ||
                ((current.sa_flags & SA_SIGINFO) == 0 &&
                 (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN))) {
                continue;
            }
            pythonHandlers[i] = current;
            struct sigaction chained = current;
            chained.sa_flags |= SA_SIGINFO;
            chained.sa_sigaction = onChainedSignal;
            chained_[i] = sigaction(kChainedSignals[i], &chained, nullptr) == 0;
            active_ = active_ || chained_[i];
        }
    }
    ~SignalChain() {
        for (std::size_t i = 0; i < std::size(kChainedSignals); ++i) {
            if (chained_[i]) {
                sigaction(kChainedSignals[i], &pythonHandlers[i], nullptr);
            }
        }
    }
    SignalChain(const SignalChain&) = delete;
    SignalChain& operator=(const SignalChain&) = delete;

    // The flag for the engine's threads; none off the main thread.
    const std::atomic<bool>* flag() const { return active_ ? &signalArrived : nullptr; }

  private:
    bool chained_[std::size(kChainedSignals)] = {};
    bool active_ = false;
};

// The engine's hooks, on the calling thread, with the GIL taken for each call: a Python
// progress function, and the check for a pending signal (Ctrl-C) that stops the run. The first
// Python exception either meets stops the run and is raised once it has returned.
class PythonHooks {
  public:
    explicit PythonHooks(py::object display) : progress_(std::move(display)) {
        if (!progress_.is_none()) {
            hooks_.progress = [this](const CorpusProgress& progress) { show(progress); };
        }
        hooks_.stopRequested = [this]() { return stopRequested(); };
        hooks_.signalled = signals_.flag();
    }
    PythonHooks(const PythonHooks&) = delete;
    PythonHooks& operator=(const PythonHooks&) = delete;

    const CorpusHooks& hooks() const { return hooks_; }

    // Raises the exception that stopped the run, if any.
    void raisePending() const {
        if (pending_) {
            throw *pending_;
        }
    }

    // The exception that stopped the run (KeyboardInterrupt, or one of the progress function's),
    // or None.
    py::object pending() const { return pending_ ? pending_->value() : py::none(); }

  private:
    void show(const CorpusProgress& progress) {
        if (pending_) {
            return;
        }
        const py::gil_scoped_acquire acquired;
        try {
            progress_(progress.done, progress.total, progress.audioSeconds, progress.elapsedSeconds,
                      progress.plannedSeconds, progress.doneSeconds);
        } catch (py::error_already_set& error) {
            pending_ = std::move(error);
        } catch (const std::exception& error) {  // a conversion of pybind11's, out of memory
            PyErr_SetString(PyExc_RuntimeError, error.what());
            pending_ = py::error_already_set();
        }
    }

    bool stopRequested() {
        if (pending_) {
            return true;
        }
        const py::gil_scoped_acquire acquired;
        // Runs the handler of a signal that arrived (KeyboardInterrupt for SIGINT); only on the
        // main thread, where Python handles signals. A handler that raises nothing lets the run
        // go on.
        if (hooks_.signalled != nullptr) {
            signalArrived.store(false);
        }
        if (PyErr_CheckSignals() != 0) {
            pending_ = py::error_already_set();
            return true;
        }
        return false;
    }

    SignalChain signals_;
    py::object progress_;
    CorpusHooks hooks_;
    std::optional<py::error_already_set> pending_;
};

OutputFormat formatOf(const std::string& name) {
    OutputFormat format = OutputFormat::kMat;
    if (!formatNamed(name, format)) {
        raise(PyExc_ValueError,
              "format must be " + namesText(formatNames(), "or") + ", not '" + name + "'");
    }
    return format;
}

Normalise normaliseOf(const std::string& name) {
    Normalise normalise = Normalise::kNone;
    if (!normaliseNamed(name, normalise)) {
        raise(PyExc_ValueError,
              "normalise must be " + namesText(normaliseNames(), "or") + ", not '" + name + "'");
    }
    return normalise;
}

py::object numberOrNone(double value) {
    return std::isnan(value) ? py::object(py::none()) : py::object(py::float_(value));
}

// One row of the report: the fields of the TSV, a number the engine does not know as None.
py::tuple rowTuple(const ReportRow& row) {
    return py::make_tuple(
        pathText(row.file), pathText(row.key), pathText(row.output), statusName(row.status),
        row.identifier, messageText(row.message),
        row.summary.frames >= 0 ? py::object(py::int_(row.summary.frames)) : py::object(py::none()),
        numberOrNone(row.summary.seconds),
        row.summary.rate > 0 ? py::object(py::int_(row.summary.rate)) : py::object(py::none()),
        numberOrNone(row.summary.peakDb), row.summary.sha256);
}

// run_corpus(input, outdir, format, channel, normalise, workers, shard, shards, overwrite,
// progress, root, keep_extension) -> (rows, report, summary, quiet, removed, stop). format ""
// for the default.
// input: a path (bytes) or a list of paths; channel and shard count from 1; workers 0 for the
// engine's default; progress None or a function of (done, total, audio seconds, elapsed seconds,
// planned seconds, done seconds), CorpusProgress's fields; root the keys' root (bytes, empty for
// the input's own); quiet the count of quiet files (mfcc39:quietAudio); removed what
// reportsRemovedText says of other runs' reports removed ("" for none); stop None, or the exception
// that stopped a run whose report was written (KeyboardInterrupt), for the caller to raise once
// it has told the summary ("..., 19 not done").
py::tuple runCorpusFor(const py::object& input, const py::bytes& outdir, const std::string& format,
                       int32_t channel, const std::string& normalise, int32_t workers,
                       int32_t shard, int32_t shards, bool overwrite, const py::object& progress,
                       const py::bytes& root, bool keepExtension) {
    CorpusInput source;
    source.root = root;
    if (py::isinstance<py::bytes>(input)) {
        source.path = input.cast<std::string>();
    } else {
        for (const py::handle item : input) {
            source.paths.push_back(py::cast<std::string>(py::reinterpret_borrow<py::bytes>(item)));
        }
    }
    CorpusOptions options;
    // None from Python: npy, or ark for a data directory.
    options.formatGiven = !format.empty();
    options.format = options.formatGiven ? formatOf(format) : OutputFormat::kNpy;
    options.channel = channel;
    options.normalise = normaliseOf(normalise);
    options.workers = workers;
    options.shard = shard;
    options.shards = shards;
    options.overwrite = overwrite;
    options.keepExtension = keepExtension;
    const std::string folder = outdir;
    PythonHooks hooks(progress);
    CorpusResult result;
    {
        const py::gil_scoped_release released;
        result = runCorpus(source, folder, options, hooks.hooks());
    }
    // A run that wrote its report has its summary told before the exception that stopped it is
    // raised; any other raises it at once.
    const bool reported = result.error.empty() && (result.outcome == CorpusOutcome::kDone ||
                                                   result.outcome == CorpusOutcome::kSomeFailed ||
                                                   result.outcome == CorpusOutcome::kStopped);
    if (!reported) {
        hooks.raisePending();
    }
    switch (result.outcome) {
        case CorpusOutcome::kBadOptions:
            raise(PyExc_ValueError, result.error);
        case CorpusOutcome::kBadInput:
        case CorpusOutcome::kBadOutdir:
            raise(PyExc_OSError, result.error);
        case CorpusOutcome::kNoFiles:
            raise(py::module_::import("mfcc39._corpus").attr("NoFilesError").ptr(), result.error);
        case CorpusOutcome::kDone:
        case CorpusOutcome::kSomeFailed:
        case CorpusOutcome::kStopped:
            break;
    }
    // The report, the archive's index or the records could not be written: the outputs stand,
    // and a rerun redoes what it cannot vouch for.
    if (!result.error.empty()) {
        raise(PyExc_OSError, result.error);
    }
    py::list rows;
    for (const ReportRow& row : result.rows) {
        rows.append(rowTuple(row));
    }
    return py::make_tuple(rows, pathText(result.reportPath), summaryLine(result), result.quiet,
                          reportsRemovedText(result), hooks.pending());
}

py::tuple namesTuple(const std::vector<std::string>& names) {
    py::tuple tuple(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        tuple[i] = py::str(names[i]);
    }
    return tuple;
}

CorpusProgress progressOf(int64_t done, int64_t total, double audioSeconds, double elapsedSeconds,
                          double plannedSeconds, double doneSeconds) {
    CorpusProgress progress;
    progress.done = done;
    progress.total = total;
    progress.audioSeconds = audioSeconds;
    progress.elapsedSeconds = elapsedSeconds;
    progress.plannedSeconds = plannedSeconds;
    progress.doneSeconds = doneSeconds;
    return progress;
}
}  // namespace

PYBIND11_MODULE(_engine, module) {
    module.doc() =
        "The compiled half of mfcc39 on the corpus engine and its libraries: files through the "
        "engine's decoder, corpora on its threads.";
    module.def("read_bytes", &readBytes, py::arg("data"), py::arg("name"), py::arg("channel"),
               py::arg("normalise"));
    module.def("read_channel", &readFile, py::arg("path"), py::arg("channel"),
               py::arg("normalise"));
    module.def("run_corpus", &runCorpusFor, py::arg("input"), py::arg("outdir"), py::arg("format"),
               py::arg("channel"), py::arg("normalise"), py::arg("workers"), py::arg("shard"),
               py::arg("shards"), py::arg("overwrite"), py::arg("progress"), py::arg("root"),
               py::arg("keep_extension"));
    module.def(
        "progress_line",
        [](int64_t done, int64_t total, double audioSeconds, double elapsedSeconds,
           double plannedSeconds, double doneSeconds) {
            return progressLine(
                progressOf(done, total, audioSeconds, elapsedSeconds, plannedSeconds, doneSeconds));
        },
        py::arg("done"), py::arg("total"), py::arg("audio_seconds"), py::arg("elapsed_seconds"),
        py::arg("planned_seconds"), py::arg("done_seconds"));
    py::class_<ProgressPacer>(module, "ProgressPacer")
        .def(py::init<bool>(), py::arg("terminal"))
        .def(
            "due",
            [](ProgressPacer& pacer, int64_t done, int64_t total, double audioSeconds,
               double elapsedSeconds, double plannedSeconds, double doneSeconds) {
                return pacer.due(progressOf(done, total, audioSeconds, elapsedSeconds,
                                            plannedSeconds, doneSeconds));
            },
            py::arg("done"), py::arg("total"), py::arg("audio_seconds"), py::arg("elapsed_seconds"),
            py::arg("planned_seconds"), py::arg("done_seconds"));
    module.attr("decoder_version") = audioLibraryVersion();
    module.attr("mean_of_channels") = kMeanOfChannels;
    // The values of format and normalise, as the engine names them.
    module.attr("format_names") = namesTuple(formatNames());
    module.attr("normalise_names") = namesTuple(normaliseNames());
}
