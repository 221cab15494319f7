#pragma once
// Error lists: the framework reports failures by returning a CError (null means success) instead of
// throwing. The list holds text lines: first the message of the place where the failure arose, then
// one trace line per layer that passed the error upwards. The list has one owner at a time, the
// function holding the pointer; it moves only through return values, and nothing locks it.
//
// How a unit reports errors. It names its source path once, relative to src/ and without the
// extension, in a constant named after the unit (a layer is compiled in batches of units, which
// share one scope), and passes it with the line number:
//
//     namespace { constexpr const char* kCObjectSourcePath = "Core/CObject"; }
//
//     // a failure of its own: the message (identifier, blank, English text) and its arguments
//     return makeError(nullptr, kCObjectSourcePath, __LINE__, fullName,
//                      "@kepstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", eventName);
//     // a callee's error: only a trace line is added
//     if (CError* err = callee()) {
//         return makeError(err, kCObjectSourcePath, __LINE__, fullName);
//     }
//
// The path and texts become strings only on the failure path; success costs a null test.
// A caller that can go on logs the list (logErrors) and frees it (freeError).

#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kep {

struct CError {
    CStringList lines;      // message and trace lines in the order they were added
    std::int32_t flag = 1;  // 1 from creation; carried for the record's layout, not read

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
};

// Makes a list when err is null, adds the message line when message is not empty (its "@..."
// identifier and the blank after it removed, placeholders %1 to %9 filled from a1 to a5), adds an
// empty line when there is no message and no line yet, then the trace line
// "<path>( <line> )" or "<path>( <line> ) // <name>". Returns err, or the new list.
CError* makeError(CError* err, const CString& path, std::int32_t line, const CString& name = emptyString,
                  const CString& message = emptyString, const CString& a1 = emptyString,
                  const CString& a2 = emptyString, const CString& a3 = emptyString,
                  const CString& a4 = emptyString, const CString& a5 = emptyString);

// Destroys the list; null is ignored.
void freeError(CError* err) noexcept;

// Writes every line to the log (consolePrint with a line feed): 32-bit characters narrowed to their
// low 8 bits, each line cut to 1023 bytes. The list stays.
void logErrors(const CError* err);

// For an error that only goes to the log: logErrors, then freeError; null is ignored.
void logAndFree(CError* err);

// Writes a line feed, then every line as UTF-8 followed by a line feed, to standard output.
void printErrors(const CError* err);

// All lines, each followed by a line feed; empty for null.
CString errorToText(const CError* err);

// Empties out; with a list, appends its lines (only the first unless allLines), each followed by a
// line feed, frees the list and returns true; returns false for null.
bool takeErrorText(CError* err, CString& out, bool allLines);

// The message of a list (its first line) as a reason within a sentence: without surrounding blanks
// and without its closing full stop; empty for null. The list stays.
CString errorReason(const CError* err);

// Owner of a list for scopes that hold one (freeError at the end).
struct CErrorDeleter {
    void operator()(CError* err) const noexcept { freeError(err); }
};
using CErrorPtr = std::unique_ptr<CError, CErrorDeleter>;

} // namespace kep
