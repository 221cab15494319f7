/*
 * Turns a command line into typed values for arguments declared beforehand, and prints the usage
 * text. addRequired and addOptional declare them, setCommandLine stores the items, and check then
 * does the work in two passes. The first walks the items from left to right, lets readOption take
 * apart those that begin with "-" and removes them, which leaves the required ones in declaration
 * order. The second has parseArgValue verify and convert the texts, defaults included. The first
 * failure ends check with an error, and so does a request for help once the usage is printed.
 */
#include "Core/CArguments.h"

#include "Core/CBuffer.h"

#include <cstdio>
#include <cstring>

namespace kep {

namespace {

constexpr const char* kCArgumentsSourcePath = "Core/CArguments";

// Tests the ASCII ranges only, so the identifier check is independent of the locale and refuses
// letters such as "é".
constexpr bool isAsciiLetter(char32_t c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Writes the text to standard output as UTF-8.
void writeOut(const CString& text)
{
    CBuffer<char> bytes;
    encodeUtf8(bytes, text);
    // The count stops one byte short of the buffer's size, because the last byte is not part of
    // the text.
    std::fwrite(bytes.data(), 1, static_cast<std::size_t>(bytes.size() - 1), stdout);
}

void writeOut(const char* text)
{
    std::fputs(text, stdout);
}

CString positionText(std::int32_t position)
{
    return CString::initInt(position);
}

} // namespace

CArguments::CArguments() : m_notice("Copyright (c) Drovask")
{
    // Registered on construction, so the list of options is never empty and help is its first
    // entry; printUsage relies on this when it counts the options.
    addOptional("h", "help", kTypeSwitch, "-h, --help: Prints this information.", "false");
}

void CArguments::setCommandLine(int argc, const char* const* argv)
{
    m_items.clear();
    if (argc < 1 || argv == nullptr) {
        return;
    }
    CString path;
    decodeUtf8(path, argv[0], static_cast<int>(std::strlen(argv[0])));
    // Backslashes are turned first, so that one search finds the file name in either style:
    // "C:\tools\app.exe" becomes "C:/tools/app.exe" and gives "app.exe". A path without a slash is
    // taken whole.
    path.replaceAll("\\", "/");
    const int slash = path.findLast("/");
    m_programName = slash >= 0 ? CString::initSubstring(path, slash + 1, -1) : path;
    for (int i = 1; i < argc; ++i) {
        CString* item = m_items.addNew();
        decodeUtf8(*item, argv[i], static_cast<int>(std::strlen(argv[i])));
    }
}

CRequiredArgument* CArguments::addRequired(const CString& name, std::int32_t type, const CString& description)
{
    CRequiredArgument* argument = m_required.addNew();
    // The place in declaration order. check uses it as an index into m_items once the options have
    // been removed from there.
    argument->index = m_required.count() - 1;
    argument->name = name;
    argument->type = type;
    argument->description = description;
    return argument;
}

COptionalArgument* CArguments::addOptional(const CString& shortName, const CString& longName, std::int32_t type,
                                           const CString& description, const CString& defaultText)
{
    COptionalArgument* option = m_optional.addNew();
    option->type = type;
    option->description = description;
    option->valueText = defaultText;
    option->shortName = shortName;
    option->longName = longName;
    // Both names lead to the same object, so position and value are shared whichever spelling is
    // used. An option added later under a name already in the map takes that name over.
    m_options.findOrInsert(shortName)->value = option;
    m_options.findOrInsert(longName)->value = option;
    return option;
}

void CArguments::refuseAfterDoubleDash(const CString& name)
{
    // Only the "--" branch of readOption consults this set; a one-letter name listed here still
    // works after a single dash.
    m_refused.findOrInsert(name)->value = true;
}

COptionalArgument* CArguments::findOption(const char* name) const
{
    const OptionMap::Node* node = m_options.find(name);
    return node != nullptr ? node->value : nullptr;
}

// Takes apart the item at i, which begins with "-", into its option, the name as spelled and the
// value text. It stores nothing in the option, which is left to check, but it may remove the item
// after i when that one is the value.
CError* CArguments::readOption(std::int32_t i, std::int32_t position, COptionalArgument*& option, CString& name,
                               CString& value)
{
    const CString& item = *m_items[i];
    if (item.length() == 1) {
        return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                         "@kepstr_CArguments_check_InvalidArgument Invalid argument \"%1\" specified at command line "
                         "position %2.",
                         item, positionText(position));
    }
    const char* invalidName = "@kepstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified "
                              "at command line position %2.";
    const char* noValue = "@kepstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at command "
                          "line position %2.";
    if (item.charAt(1) == '-') {
        CStringList parts;
        CString::initSubstring(item, 2, -1).split(parts, '=', false, true);
        // A bare "--" has nothing to split; the name is then empty and goes through the same
        // lookup as an unknown one.
        name = parts.isEmpty() ? CString() : CString::initTrimmed(*parts[0]);
        const OptionMap::Node* node = m_options.find(name);
        // A long name is required after "--": the map also holds the short names, so a key equal
        // to the option's shortName is refused. "--h" is therefore invalid, while "--help" is
        // accepted.
        if (node == nullptr || node->key == node->value->shortName || m_refused.find(name) != nullptr) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString, invalidName, item, positionText(position));
        }
        option = node->value;
        // Two parts are a name and a value. One part is enough only for a switch, and
        // "--size=1=2", with three, is refused for each type.
        if (parts.count() > 2 || (parts.count() < 2 && option->type != kTypeSwitch)) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString, noValue, item, positionText(position));
        }
        // A switch without a value means true; "--name=false" can still turn it off explicitly.
        value = parts.count() < 2 ? CString("true") : CString::initTrimmed(*parts[1]);
        return nullptr;
    }
    // Only one character is the name and the rest of the item is the value, so "-n5" gives "n" and
    // "5". Switches cannot be grouped: in "-ab", "b" counts as an unexpected value if "a" is a
    // switch.
    name = CString::initSubstring(item, 1, 1);
    const OptionMap::Node* node = m_options.find(name);
    if (node == nullptr) {
        return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString, invalidName, item, positionText(position));
    }
    option = node->value;
    const CString rest = CString::initTrimmed(CString::initSubstring(item, 2, -1));
    if (option->type == kTypeSwitch) {
        if (!rest.isEmpty()) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_check_UnexpectedArgValue Unexpected argument value specified in "
                             "\"%1\" at command line position %2.",
                             item, positionText(position));
        }
        value = "true";
    } else if (!rest.isEmpty()) {
        value = rest;
    } else if (i + 1 < m_items.count()) {
        // The next item is the value; together they count as one position.
        value = CString::initTrimmed(*m_items[i + 1]);
        // Removed so that check does not meet it again as an item of its own. It is taken even
        // when it begins with "-", which lets "-n -5" pass a negative number.
        m_items.removeAt(i + 1);
    } else {
        return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString, noValue, item, positionText(position));
    }
    return nullptr;
}

CError* CArguments::check()
{
    // An empty command line gets the short usage and a hint. The error carries no message of its
    // own, as the explanation has already been printed.
    if (!m_required.isEmpty() && m_items.isEmpty()) {
        printUsage(false);
        printParagraph("Please specify --help or -h to get the command line information.", false, false);
        return makeError(nullptr, kCArgumentsSourcePath, __LINE__);
    }
    std::int32_t position = 1;
    std::int32_t taken = 0;
    std::int32_t i = 0;
    while (i < m_items.count()) {
        CString& item = *m_items[i];
        item = CString::initTrimmed(item);
        // Whatever does not begin with "-" fills the next required argument, and so does an item
        // that is blank after trimming.
        if (item.isEmpty() || item.charAt(0) != '-') {
            if (taken == m_required.count()) {
                return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                                 "@kepstr_CArguments_check_TooManyArguments Too many arguments specified in the "
                                 "command line at position %1.",
                                 positionText(position));
            }
            // position counts options as well, while taken counts only the required arguments: in
            // "-v in.txt", with v a switch, "in.txt" has position 2 but is the first required
            // argument.
            m_required[taken++]->position = position++;
            ++i;
            continue;
        }
        COptionalArgument* option = nullptr;
        CString name;
        CString value;
        if (CError* err = readOption(i, position, option, name, value)) {
            return err;
        }
        // A position other than -1 marks an option already given. The object is shared by both
        // names, so "-n 3 --name=4" is caught too, and the message shows the spelling used first.
        if (option->position != -1) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at "
                             "command line position %2 is not allowed.",
                             option->givenName, positionText(position));
        }
        // Decided during the walk, before the required arguments are counted, so "--help" alone
        // works even when some are missing. The error returned after the usage has no message; it
        // only tells the caller to stop.
        if (name.equals("h") || name.equals("help")) {
            printUsage(true);
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__);
        }
        option->valueText = value;
        option->givenName = name;
        option->position = position++;
        // i stays as it is, because the next item moves into this place. When the loop ends,
        // m_items holds only the required arguments.
        m_items.removeAt(i);
    }
    if (taken < m_required.count()) {
        return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                         "@kepstr_CArguments_check_NotEnoughArguments Not enough required arguments specified in the "
                         "command line.");
    }
    // Item k now belongs to required argument k, since the options are gone and the counts match.
    for (CRequiredArgument* argument : m_required) {
        if (CError* err = parseArgValue(argument->value, *m_items[argument->index], argument->type, argument->name,
                                        argument->position)) {
            return makeError(err, kCArgumentsSourcePath, __LINE__);
        }
    }
    for (COptionalArgument* option : m_optional) {
        // An option that was not given is parsed from its default text, under its long name and
        // with position -1. Each default must therefore be valid for its type: an empty one fails
        // for kTypeFile, for instance.
        const CString& name = option->givenName.isEmpty() ? option->longName : option->givenName;
        if (CError* err = parseArgValue(option->value, option->valueText, option->type, name, option->position)) {
            return makeError(err, kCArgumentsSourcePath, __LINE__);
        }
    }
    return nullptr;
}

// Checks text against type. Switches, integers and doubles put their result into out.raw; file,
// folder and identifier arguments leave out alone and have their result in text, which is changed
// in place, so the caller's stored string is the normalised one.
CError* CArguments::parseArgValue(CArgValue& out, CString& text, std::int32_t type, const CString& name,
                                  std::int32_t position)
{
    const CString positionString = positionText(position);
    switch (type) {
    case kTypeFile:
    case kTypeFileOrEmpty:
    case kTypeFolder:
        for (int i = 0; i < text.length(); ++i) {
            if (text.charAt(i) < 31) {
                return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                                 "@kepstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at the "
                                 "command line position %2 contains unallowed characters.",
                                 name, positionString);
            }
        }
        // Turned before the slash tests below, so that they need to look for one character only;
        // "dir\" counts as ending in a slash and is refused as a file name.
        text.replaceAll("\\", "/");
        if (type == kTypeFile && text.isEmpty()) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified at "
                             "the command line position %2 cannot be empty.",
                             name, positionString);
        }
        if (type != kTypeFolder && !text.isEmpty() && text.charAt(text.length() - 1) == '/') {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified at "
                             "the command line position %2 cannot end with a slash.",
                             name, positionString);
        }
        // Folders end in exactly the form a file name can be appended to: "out" becomes "out/". An
        // empty text stays empty, since adding the slash would turn it into the root folder.
        if (type == kTypeFolder && !text.isEmpty() && text.charAt(text.length() - 1) != '/') {
            text.appendChar('/');
        }
        return nullptr;
    case kTypeCIdent:
        if (text.isEmpty()) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the command "
                             "line position %2 contains an empty C identifier.",
                             name, positionString);
        }
        // The first character is tested apart from the others because digits are allowed only
        // after it: "_a1" passes, "1a" does not.
        if (!isAsciiLetter(text.charAt(0)) && text.charAt(0) != '_') {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in the "
                             "\"%2\" argument at the command line position %3 cannot begin with a non-alpha character.",
                             text, name, positionString);
        }
        for (int i = 1; i < text.length(); ++i) {
            const char32_t c = text.charAt(i);
            if (!isAsciiLetter(c) && c != '_' && !(c >= '0' && c <= '9')) {
                return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                                 "@kepstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" specified in "
                                 "the \"%2\" argument at the command line position %3 contains unallowed "
                                 "character(s).",
                                 text, name, positionString);
            }
        }
        return nullptr;
    case kTypeSwitch: {
        bool ok = false;
        // Lower-cased first, so that "TRUE" and "True" are read like "true".
        const bool value = CString::initLowerCase(text).toBool(false, &ok);
        if (!ok) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean value "
                             "\"%2\" specified at the command line position %3.",
                             name, text, positionString);
        }
        // Only the lowest byte is replaced and the other seven are kept: 0x1234 becomes 0x1201 for
        // true.
        out.raw = (out.raw & ~std::int64_t{0xFF}) | (value ? 1 : 0);
        return nullptr;
    }
    case kTypeInt: {
        bool ok = false;
        const std::int32_t value = text.toInt(0, &ok);
        if (!ok) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer value "
                             "\"%2\" specified at the command line position %3.",
                             name, text, positionString);
        }
        // Replaces the low 32 bits and keeps the high ones. The unsigned cast prevents sign
        // extension: -1 stored over a raw of 0 gives 0x00000000FFFFFFFF, so a reader must take the
        // low half as a signed 32-bit number.
        out.raw = static_cast<std::int64_t>((static_cast<std::uint64_t>(out.raw) & 0xFFFFFFFF00000000u) |
                                            static_cast<std::uint32_t>(value));
        return nullptr;
    }
    case kTypeDouble: {
        bool ok = false;
        const double value = parseDouble(text, &ok);
        // Fills all 64 bits, and does so before the check: a bad text leaves 0.0 behind, whereas a
        // failed switch or integer leaves raw as it was.
        out.raw = std::bit_cast<std::int64_t>(ok ? value : 0.0);
        if (!ok) {
            return makeError(nullptr, kCArgumentsSourcePath, __LINE__, emptyString,
                             "@kepstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating point "
                             "value \"%2\" specified at the command line position %3.",
                             name, text, positionString);
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

void CArguments::printUsage(bool full) const
{
    CString banner(m_programName);
    banner.appendText(" (");
    banner.append(m_version);
    banner.appendText(") ");
    banner.append(m_notice);
    printParagraph(banner, false, true);

    CString usage("Usage: ");
    usage.append(m_programName);
    for (const CRequiredArgument* argument : m_required) {
        usage.appendText(" <");
        usage.append(argument->name);
        usage.appendText(">");
    }
    // help is there from the constructor, so only a count above 1 means that the program has added
    // options of its own.
    if (m_optional.count() > 1) {
        usage.appendText(" [options]");
    }
    printParagraph(usage, false, true);

    printParagraph(m_description, false, true);
    // The short form ends here; check prints it for an empty command line and the full one for
    // help.
    if (!full) {
        return;
    }
    if (!m_required.isEmpty()) {
        writeOut(m_required.count() == 1
                     ? "* Required argument:\n"
                     : "* Required arguments (should be defined in a strict left-to-right order):\n");
        for (const CRequiredArgument* argument : m_required) {
            printParagraph(argument->description, true, false);
        }
        writeOut("\n");
    }
    writeOut("* Optional arguments (can be defined anywhere in the command line):\n");
    for (const COptionalArgument* option : m_optional) {
        printParagraph(option->description, true, false);
    }
}

void CArguments::printParagraph(const CString& text, bool indent, bool extraNewline)
{
    CStringList words;
    text.split(words, ' ', true, true);
    // Carries the state of the line from word to word; see printWord for its sign.
    int column = 0;
    for (const CString* word : words) {
        printWord(*word, column, indent);
    }
    writeOut(extraNewline ? "\n\n" : "\n");
}

// Writes one word with the gap before it, or on a new line if it does not fit. A negative column
// means that the last word ended in a full stop: its absolute value is the real column and the
// next gap is two blanks. For "Ab. Cd" on one line, column goes from 0 to -3, then to 3 + 2 + 2 =
// 7.
void CArguments::printWord(const CString& word, int& column, bool indent)
{
    const int length = word.length();
    if (length == 0) {
        return;
    }
    int separator;
    if (column < 0) {
        column = -column;
        separator = 2;
    } else {
        separator = column > 0 ? 1 : 0;
    }
    // A line that would reach kLineColumns exactly is broken too. With indent only the
    // continuation lines are moved in by two blanks; the first starts at the margin.
    if (separator + column + length >= kLineColumns) {
        writeOut(indent ? "\n  " : "\n");
        // The remainder matters for a word longer than a line, which is written unbroken: with no
        // indent, a length of kLineColumns + 5 leaves column at 5, as if the terminal had wrapped
        // it.
        column = (indent ? length + 2 : length) % kLineColumns;
    } else {
        writeOut(separator == 2 ? "  " : (separator == 1 ? " " : ""));
        column += separator + length;
    }
    writeOut(word);
    if (word.charAt(length - 1) == '.') {
        column = -column;
    }
}

} // namespace kep
