#pragma once
// A command line checked and parsed against a set of argument definitions, and the usage text.
// For framework programs that run from a command line; the plug-in has none and builds no set.
//
// A program defines its arguments (addRequired, addOptional), hands over argc and argv, and calls
// check: afterwards the command-line items hold only the positional items (options are removed
// as they are consumed), and every argument has its position and parsed value. Options come as
// "-c value", "-cvalue", "--long=value", and for switches "-q", "--quiet" or "--quiet=false";
// "-h" and "--help", defined by every set, print the full usage text. One thread at a time.

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"

#include <bit>
#include <cstdint>

namespace kep {

// A parsed value: a switch uses the first byte (0 or 1), an integer the low 32 bits, a floating
// point number all 64 bits; texts keep their parsed form in their text.
struct CArgValue {
    std::int64_t raw = 0;

    bool asBool() const noexcept { return (raw & 0xFF) != 0; }
    std::int32_t asInt() const noexcept { return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)); }
    double asDouble() const noexcept { return std::bit_cast<double>(raw); }
};

// An argument that must be given, in its place among the positional items.
struct CRequiredArgument {
    std::int32_t index = 0;     // among the positional items
    CString name;               // shown as <name> in the usage line and named in messages
    std::int32_t type = 0;      // CArguments::kType...
    CString description;        // a paragraph of the full usage text
    std::int32_t position = -1; // command-line position where it was found, from 1
    CArgValue value;
};

// An option: a one-letter short name and a long name.
struct COptionalArgument {
    std::int32_t type = 0;      // CArguments::kType...
    CString description;        // a paragraph of the full usage text
    CString valueText;          // the default until the command line gives a value; then its parsed form
    CString shortName;
    CString longName;
    CString givenName;          // the name the command line used; empty until given
    std::int32_t position = -1; // command-line position where it was given, -1 until then
    CArgValue value;
};

class CArguments : public CCheckedObject {
public:
    // Value types.
    static constexpr std::int32_t kTypeText = 0;        // unchecked
    static constexpr std::int32_t kTypeFile = 1;        // '\' as '/'; not empty, no trailing '/'
    static constexpr std::int32_t kTypeFileOrEmpty = 2; // as kTypeFile, may be empty
    static constexpr std::int32_t kTypeFolder = 3;      // '\' as '/'; a non-empty text ends with '/'
    static constexpr std::int32_t kTypeCIdent = 4;      // letters, digits, '_'; not empty, no leading digit
    static constexpr std::int32_t kTypeSwitch = 5;      // a boolean (CString::toBool of the lower-cased text)
    static constexpr std::int32_t kTypeInt = 6;         // signed 32-bit
    static constexpr std::int32_t kTypeDouble = 7;      // 64-bit floating point

    // The width of the usage text's lines.
    static constexpr int kLineColumns = 80;

    // A set with only the help switch ("h", "help").
    CArguments();

    // argv[0] is the program's path (its last component names the program in the usage text),
    // the other items the command line, taken as UTF-8.
    void setCommandLine(int argc, const char* const* argv);
    // The command-line items without the program's path; after check only the positional ones.
    CStringList& items() noexcept { return m_items; }

    // The program's name in the usage text (setCommandLine sets it from argv[0]).
    void setProgramName(const CString& name) { m_programName = name; }
    // The version shown in parentheses in the banner.
    void setVersion(const CString& version) { m_version = version; }
    // The banner's notice line; a default names the vendor.
    void setNotice(const CString& notice) { m_notice = notice; }
    // The paragraph below the usage line.
    void setDescription(const CString& description) { m_description = description; }

    // Defines the next required argument (left to right).
    CRequiredArgument* addRequired(const CString& name, std::int32_t type, const CString& description);
    // Defines an option with a one-letter short name and a long name; defaultText is parsed when
    // the command line does not give the option (a switch's default is "false" or "true").
    COptionalArgument* addOptional(const CString& shortName, const CString& longName, std::int32_t type,
                                   const CString& description, const CString& defaultText);
    // The long form "--name" is refused for name.
    void refuseAfterDoubleDash(const CString& name);

    // The option of a short or long name, or null.
    COptionalArgument* findOption(const char* name) const;
    std::int32_t requiredCount() const noexcept { return m_required.count(); }
    CRequiredArgument* required(std::int32_t i) const noexcept { return m_required[i]; }
    // The required argument's text in its parsed form (after a successful check).
    const CString& requiredText(std::int32_t i) const noexcept { return *m_items[m_required[i]->index]; }

    // Checks the command line and fills positions and parsed values. Help, and a missing command
    // line where arguments are required, print usage text and give an error without message.
    CError* check();
    // Checks text as a value of the type and converts it: texts of file and folder types are
    // rewritten in their parsed form, numbers and switches go to out. name and position are for
    // the messages.
    static CError* parseArgValue(CArgValue& out, CString& text, std::int32_t type, const CString& name,
                                 std::int32_t position);

    // The usage text to standard output; with full also the sections of the arguments.
    void printUsage(bool full) const;
    // The text's words (split at blanks) wrapped to 80 columns, then a line feed (two with
    // extraNewline); with indent, wrapped lines begin with two blanks.
    static void printParagraph(const CString& text, bool indent, bool extraNewline);
    // One word after the words up to column; a negative column means the previous word ended a
    // sentence (two blanks follow it). Updates column.
    static void printWord(const CString& word, int& column, bool indent);

private:
    using OptionMap = CMap<CString, COptionalArgument*>;

    // The option of the item at index i (the item itself trimmed and starting with '-'); value
    // gets its value text. A value taken from the next item removes that item.
    CError* readOption(std::int32_t i, std::int32_t position, COptionalArgument*& option, CString& name,
                       CString& value);

    CStringList m_items;
    CString m_programName;
    CString m_version;
    CString m_notice;
    CString m_description;
    CObjArray<CRequiredArgument> m_required;
    CObjArray<COptionalArgument> m_optional;
    OptionMap m_options;
    CMap<CString, bool> m_refused;
};

} // namespace kep
