#pragma once
// The log. Every log line of the system (error reports, start and finish lines, timings, notices)
// goes through consolePrint to two optional sinks: an installed console and the log file.
//
// The log file's path is fixed when the module is built: the module's start-up passes the compile
// definition GLENT_LOG_PATH (empty or undefined for the product) to setLogPath, so the product
// writes no file and, with no console installed, discards every line. A test variant of the module
// is built with the definition set; unit tests call setLogPath directly. setLogPath is not exported
// from the module (hidden visibility), and nothing reads the environment.
//
// The file is opened for each write and closed again; the process's standard streams are never
// touched, so a host's stderr stays its own.
//
// Implementation notes: the log state is constant-initialised (a plain mutex, a fixed path buffer,
// atomics), so logging works from any static initialiser or destructor and before start-up. Any
// thread may log except the audio thread, which never logs (it would wait on the mutex and do I/O).

#include "Core/CCheckedObject.h"

#include <cstdint>

namespace kep {

// A window or other receiver of log lines. It serialises its own calls: print may run on any
// thread, outside the log's mutex.
class CConsole : public CCheckedObject {
public:
    // Empties what the console shows.
    virtual void clear() = 0;
    // One piece of log text (NUL-terminated 8-bit bytes).
    virtual void print(const char* text) = 0;
};

// Any thread but the audio thread. Writes text to the console, then to the log file; with newline,
// a line feed follows it in the file. Lines from different threads never interleave within a call.
// The first file write after setLogPath or consoleReset empties the file; later ones append.
void consolePrint(const char* text, bool newline);

// Any thread. Clears the console and makes the next file write start the file afresh.
void consoleReset();

// Installs the console (null for none) and returns the previous one. The caller keeps ownership
// and uninstalls a console before destroying it, while no thread is logging.
CConsole* setConsole(CConsole* console) noexcept;

// Sets the log file's path; empty or null for no file. A path of PATH_MAX bytes or more is
// refused (false) and leaves the log without a file. The next write empties the file.
bool setLogPath(const char* path) noexcept;
// Any thread. Whether a log file path is set (error windows then show every line of an error).
bool hasLogFile() noexcept;

// A profiling slot: measurements in ticks of a fixed 3.5 GHz clock.
struct BenchSlot {
    std::uint64_t calls = 0;      // measurements taken
    std::uint64_t totalTicks = 0; // their sum
    std::uint64_t peakTicks = 0;  // the largest single one
};

inline constexpr int kBenchSlotCount = 10;
// The process's slots, zero at load. Nothing in the product fills them; a developer measuring a
// path does (from one thread per slot).
extern BenchSlot benchSlots[kBenchSlotCount];

// Logs slot index's line "BENCH <index>: <ms> msec, <calls> calls, <ms per call> ms/call,
// <ticks per call> tk/call, peak <ticks> tk"; a slot without calls logs nothing.
void printBench(int index);
// Unload step: printBench for every slot, from the last to the first.
void printBenchSlots();

} // namespace kep
