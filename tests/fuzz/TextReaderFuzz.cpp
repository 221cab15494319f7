// Outside text through the text reader: the first byte chooses the encoding, the comment mode,
// whether line feeds reach the caller and the order of the tokenizer operations; the rest is the
// text. Nothing may crash, every failure must come back as an error list with its trace line, and
// every round of operations must move on, so the text ends within as many rounds as it has bytes;
// once it has ended, every later read sees the end.

#include "Core/CMemoryReader.h"
#include "Core/CTextReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kep;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Takes over an operation's error: a message (possibly empty) and at least one trace line.
void checkError(CError* err)
{
    if (err != nullptr) {
        check(err->lines.count() >= 2);
        freeError(err);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const auto textBytes = static_cast<std::int32_t>(size - 1);
    CMemoryReader stream(data + 1, textBytes);
    CTextReader reader;
    check(reader.open(stream, "fuzz", (mode & 4) != 0, mode & 3) == nullptr);
    if ((mode & 8) != 0) {
        reader.setSkipLineFeeds(false, false);
    }

    const std::int32_t rounds = textBytes + 2;
    for (std::int32_t round = 0;; ++round) {
        check(round <= rounds);
        CString text;
        CTextPos where;
        char32_t c = 0;
        switch (((mode >> 4) + round) % 7) {
        case 0:
            checkError(reader.readChar(c));
            break;
        case 1:
            checkError(reader.parseId(text, &where, '-', 0));
            break;
        case 2:
            checkError(reader.parseStr(text, &where, (round & 1) != 0));
            break;
        case 3:
            checkError(reader.parseWord(text, &where));
            break;
        case 4:
            checkError(reader.readHex((round & 2) != 0 ? 4 : -1, c, reader.position()));
            break;
        case 5:
            c = reader.nextChar();
            reader.unreadChar(c);
            break;
        default:
            checkError(reader.parseStr(text, nullptr, false));
            break;
        }
        check(text.length() <= textBytes);
        check(reader.line() >= 1);
        // Each round takes one more character, so the text runs out (or an escape gave a 0, which
        // callers take for the end as well).
        if (reader.nextChar() == 0) {
            break;
        }
    }
    // Whatever is left runs out too, and the end stays the end.
    for (std::int32_t i = 0; i < textBytes + 8; ++i) {
        reader.nextChar();
    }
    check(reader.nextChar() == 0);
    char32_t c = 1;
    check(reader.readChar(c) == nullptr && c == 0);
    return 0;
}
