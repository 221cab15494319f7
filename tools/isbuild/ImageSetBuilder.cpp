/*
 * Turns a line-based text description of images into the contents of a kep::CImageSet, and can
 * write such a set out as bytes. buildImageSet makes a Builder, which first parses the whole text
 * into Blocks that hold layers and drawing steps, then draws those layers on Canvas objects and
 * stores the pixels as images. Number arguments of the steps stay text until drawing, when
 * Expression evaluates them with the variables of the current frame. Named ranges are gathered
 * during parsing and set last, because their check needs the images in place. A bad description
 * throws Failure with its line number, which buildImageSet turns into an error text and a false
 * result.
 */
#include "ImageSetBuilder.h"

#include "Canvas.h"
#include "FontBuilder.h"

#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace isbuild {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A description error; the builder turns it into "line N: <reason>".
struct Failure : std::runtime_error {
    Failure(int line_, const std::string& reason)
        : std::runtime_error(reason)
        , line(line_)
    {
    }
    // Line of the description, counted from 1, that the message points to. It travels beside the
    // reason so that helpers deep in the parser need not format it themselves.
    int line;
};

// One drawing step of a layer, as written.
struct Op {
    int line = 0;
    std::string name;
    // Kept as text because a step in a sweep is drawn once per frame, and an argument such as
    // 10+$i has a different value each time.
    std::vector<std::string> args;
    // Settings written as key=value. Writing a key twice on one line keeps the last value.
    std::map<std::string, std::string> options;
};

struct LayerSpec {
    int line = 0;
    std::int32_t bytesPerPixel = 1;
    std::int32_t slot = 0;
    std::int32_t anchor = 0;
    std::int32_t fill = -1;
    std::vector<Op> ops;
};

enum class BlockKind { Image, NinePiece, Sweep };

struct Block {
    // The header's line, kept so that errors found after parsing, such as a repeated image index,
    // can still point at the block.
    int line = 0;
    BlockKind kind = BlockKind::Image;
    std::int32_t first = 0;
    bool named = false;
    std::string name;
    double width = 0.0, height = 0.0;                // points
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0; // nine-piece cuts, points
    // Stays 1 for a plain image, so build() treats it as a sweep of one frame. A nine-piece block
    // does not use it and makes nine images.
    std::int32_t count = 1;                          // sweep frames
    double from = 0.0, to = 0.0;                     // sweep angles
    std::vector<LayerSpec> layers;
};

// Splits a line into tokens at blanks; "..." is one token (possibly empty), without its quotes.
std::vector<std::string> tokenize(const std::string& line, int number)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A comment starts only where a token would start. In v=#ff0000 the # comes inside a token
        // and is kept, which is what lets colours be written without quotes.
        if (line[i] == '#') {
            break;
        }
        std::string token;
        // A token that opens with a quote ends at the closing quote, even with no blank after it:
        // "ab"cd gives the two tokens ab and cd. This is also the way to pass an empty token or
        // one with blanks.
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                throw Failure(number, "unterminated quoted text");
            }
            token = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            // key="quoted value" keeps its quotes' content.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                if (line[i] == '"') {
                    const std::size_t close = line.find('"', i + 1);
                    if (close == std::string::npos) {
                        throw Failure(number, "unterminated quoted text");
                    }
                    token += line.substr(i + 1, close - i - 1);
                    i = close + 1;
                } else {
                    token += line[i++];
                }
            }
        }
        // Pushed even when empty, so "" counts as an argument and the argument counts checked
        // later still add up.
        tokens.push_back(token);
    }
    return tokens;
}

double parseDouble(const std::string& text, int line, const char* what)
{
    // strtod reports overflow through errno and does not clear it on success, so it has to be
    // zeroed first or an old error would reject a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text such as 12px. Empty text would pass that test, since
    // nothing is read and nothing is left, so it is tested separately. isfinite refuses the words
    // inf and nan, which strtod accepts.
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) {
        throw Failure(line, std::string(what) + " '" + text + "' is not a number");
    }
    return v;
}

// Reads a decimal integer and checks it against lo and hi, both inclusive. The bounds must
// themselves fit in 32 bits, because the final cast relies on them to lose nothing.
std::int32_t parseInt(const std::string& text, int line, const char* what, long long lo, long long hi)
{
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size()) {
        throw Failure(line, std::string(what) + " '" + text + "' is not a whole number");
    }
    if (v < lo || v > hi) {
        throw Failure(line, std::string(what) + " " + text + " outside " + std::to_string(lo) + " to " +
                                std::to_string(hi));
    }
    return static_cast<std::int32_t>(v);
}

// Numbers of drawing steps: a small expression of numbers, + - * / and parentheses, and the sweep
// variables $a (angle in degrees), $t (0 to 1) and $i (frame index).
struct Variables {
    double a = 0.0, t = 0.0, i = 0.0;
};

// A recursive-descent evaluator that computes while it reads: sum() calls product(), which calls
// unary(), so * and / bind tighter than + and -. With $i at 3, 10+2*$i reads 10, then the product
// 6, and gives 16. The text and the variables are held by reference, so both must outlive the
// object; the callers evaluate it in the same statement that creates it.
class Expression {
public:
    Expression(const std::string& text, const Variables& vars, int line)
        : m_text(text)
        , m_vars(vars)
        , m_line(line)
    {
    }

    double evaluate()
    {
        const double v = sum();
        // sum() stops at the first character it cannot use, so leftover text such as the second
        // bracket in (1)) is caught here.
        if (m_pos != m_text.size()) {
            fail();
        }
        // Division by zero is not tested where it happens. 1/0 yields infinity and 0/0 yields NaN
        // under IEEE arithmetic, and both end up here.
        if (!std::isfinite(v)) {
            throw Failure(m_line, "'" + m_text + "' is not a finite number");
        }
        return v;
    }

private:
    [[noreturn]] void fail() const { throw Failure(m_line, "'" + m_text + "' is not a number or expression"); }

    double sum()
    {
        double v = product();
        // Looping instead of recursing makes the operators group from the left: 8-4-2 is (8-4)-2 =
        // 2, not 8-(4-2) = 6. product() does the same for division.
        while (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            const char op = m_text[m_pos++];
            const double r = product();
            v = op == '+' ? v + r : v - r;
        }
        return v;
    }

    double product()
    {
        double v = unary();
        while (m_pos < m_text.size() && (m_text[m_pos] == '*' || m_text[m_pos] == '/')) {
            const char op = m_text[m_pos++];
            const double r = unary();
            v = op == '*' ? v * r : v / r;
        }
        return v;
    }

    double unary()
    {
        // The sign is handled by calling unary() again, so it also works before brackets and
        // variables, as in -(2+3) or -$a. It also allows 2--3, which gives 5.
        if (m_pos < m_text.size() && m_text[m_pos] == '-') {
            ++m_pos;
            return -unary();
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '(') {
            ++m_pos;
            const double v = sum();
            if (m_pos >= m_text.size() || m_text[m_pos] != ')') {
                fail();
            }
            ++m_pos;
            return v;
        }
        // Needs a character after the $. A lone $ at the end falls through to strtod, which reads
        // nothing, and so fails as a bad number.
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == '$') {
            const char name = m_text[m_pos + 1];
            m_pos += 2;
            switch (name) {
            case 'a':
                return m_vars.a;
            case 't':
                return m_vars.t;
            case 'i':
                return m_vars.i;
            default:
                fail();
            }
        }
        const char* start = m_text.c_str() + m_pos;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(start, &end);
        if (end == start || errno != 0) {
            fail();
        }
        // Moves on by as much as strtod took, which includes an exponent: 1e3 is one number, and a
        // following operator is left for product() or sum().
        m_pos += static_cast<std::size_t>(end - start);
        return v;
    }

    const std::string& m_text;
    const Variables& m_vars;
    int m_line;
    // Next unread character, shared by the parsing methods. Each of them leaves it just after what
    // it consumed, and evaluate() relies on that to spot leftovers.
    std::size_t m_pos = 0;
};

// A text-form PGM (P2) or PPM (P3) image.
struct PictureFile {
    std::int32_t width = 0, height = 0, channels = 1;
    std::uint32_t max = 255;
    std::vector<std::uint32_t> values;
};

// Reads the whole file into tokens first, then checks the header and the number of samples before
// converting any sample. Line breaks carry no meaning once comments are cut, so samples may be
// laid out freely. Every problem is reported against the description line that named the picture,
// not a line inside the picture file.
PictureFile readPicture(const std::string& path, int line)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(line, "cannot read the picture " + path);
    }
    // The tokens of the file without its comments.
    std::vector<std::string> tokens;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream lines(text);
    std::string row;
    while (std::getline(lines, row)) {
        const std::size_t hash = row.find('#');
        std::istringstream words(hash == std::string::npos ? row : row.substr(0, hash));
        std::string word;
        while (words >> word) {
            tokens.push_back(word);
        }
    }
    PictureFile picture;
    const auto bad = [&](const std::string& why) { return Failure(line, "picture " + path + ": " + why); };
    // The magic word, width, height and maximum make four tokens. This test must come first, since
    // the code below indexes them and subtracts 4 from an unsigned size.
    if (tokens.size() < 4 || (tokens[0] != "P2" && tokens[0] != "P3")) {
        throw bad("not a text-form PGM (P2) or PPM (P3) image");
    }
    picture.channels = tokens[0] == "P3" ? 3 : 1;
    const auto number = [&](const std::string& t, long long lo, long long hi) -> long long {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        if (errno != 0 || end != t.c_str() + t.size() || v < lo || v > hi) {
            throw bad("'" + t + "' is not a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        return v;
    };
    picture.width = static_cast<std::int32_t>(number(tokens[1], 1, 4096));
    picture.height = static_cast<std::int32_t>(number(tokens[2], 1, 4096));
    picture.max = static_cast<std::uint32_t>(number(tokens[3], 1, 65535));
    const std::size_t expected = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) *
                                 static_cast<std::size_t>(picture.channels);
    // Too few and too many samples are both errors. A P3 picture of 2 x 2 needs 2 * 2 * 3 = 12
    // values, so 16 tokens in all.
    if (tokens.size() - 4 != expected) {
        throw bad("holds " + std::to_string(tokens.size() - 4) + " values, not " + std::to_string(expected));
    }
    picture.values.reserve(expected);
    for (std::size_t k = 4; k < tokens.size(); ++k) {
        // The upper bound is the picture's own maximum, so a sample cannot exceed max and max is
        // at least 1 for whoever scales by it.
        picture.values.push_back(static_cast<std::uint32_t>(number(tokens[k], 0, picture.max)));
    }
    return picture;
}

class Builder {
public:
    Builder(const BuildPaths& paths, kep::CImageSet& set)
        : m_paths(paths)
        , m_set(set)
    {
    }

    // Parsing finishes before the first image is drawn, so syntax errors leave the set untouched.
    // Errors found while drawing or checking ranges come later, and images stored by then remain
    // in the set.
    void run(const std::string& description)
    {
        parse(description);
        for (const Block& block : m_blocks) {
            build(block);
        }
        // Ranges wait until every block is built, because checkRange() looks the images up in the
        // set. A range line may therefore stand before the images it names.
        for (const auto& [name, range] : m_ranges) {
            checkRange(name, range.first, range.second, m_rangeLines[name]);
            m_set.setRange(kep::CString(name.c_str()), range.first, range.second);
        }
    }

private:
    void parse(const std::string& description)
    {
        std::istringstream in(description);
        std::string text;
        int number = 0;
        // The open image block, or null between blocks. It points into m_blocks, whose growth can
        // move the elements; that does no harm, because a block is added only while this pointer
        // is null and it is set again right after.
        Block* block = nullptr;
        bool scaleAllowed = true;
        while (std::getline(in, text)) {
            ++number;
            const std::vector<std::string> t = tokenize(text, number);
            if (t.empty()) {
                continue;
            }
            const std::string& key = t[0];
            if (key == "scale") {
                if (!scaleAllowed || t.size() != 2) {
                    throw Failure(number, "'scale <pixels per point>' comes once, before every image");
                }
                m_scale = parseDouble(t[1], number, "scale");
                if (!(m_scale > 0.0) || m_scale > 16.0) {
                    throw Failure(number, "scale " + t[1] + " outside 0 to 16");
                }
                // Cleared here and by the first image header, since parseHeader() already uses the
                // scale to check pixel sizes. A later change would make those checks wrong. Range
                // lines do not use the scale and may come before it.
                scaleAllowed = false;
            } else if (key == "range") {
                if (block != nullptr || t.size() != 4) {
                    throw Failure(number, "'range <name> <first> <last>' stands outside images");
                }
                addRange(t[1], parseInt(t[2], number, "first index", INT32_MIN, INT32_MAX),
                         parseInt(t[3], number, "last index", INT32_MIN, INT32_MAX), number);
            } else if (key == "image" || key == "ninepiece" || key == "sweep") {
                if (block != nullptr) {
                    throw Failure(number, "'" + key + "' inside another image; close it with 'end'");
                }
                scaleAllowed = false;
                m_blocks.emplace_back();
                block = &m_blocks.back();
                parseHeader(*block, t, number);
            } else if (key == "layer") {
                if (block == nullptr) {
                    throw Failure(number, "'layer' outside an image");
                }
                block->layers.push_back(parseLayer(t, number));
            } else if (key == "end") {
                if (block == nullptr || t.size() != 1) {
                    throw Failure(number, "'end' without an image");
                }
                if (block->layers.empty()) {
                    throw Failure(number, "an image without layers");
                }
                block = nullptr;
            } else {
                // Anything that is not a keyword is taken as a drawing step of the latest layer,
                // so it needs an open image with at least one layer. Whether the shape exists is
                // left to checkOp().
                if (block == nullptr || block->layers.empty()) {
                    throw Failure(number, "unknown keyword '" + key + "'");
                }
                Op op;
                op.line = number;
                op.name = key;
                for (std::size_t k = 1; k < t.size(); ++k) {
                    const std::size_t eq = t[k].find('=');
                    // A token is a setting when it has text before its =. Tokens that start with
                    // $, - or ( are the beginnings of expressions and stay arguments in any case.
                    if (eq != std::string::npos && eq > 0 && t[k][0] != '$' && t[k][0] != '-' && t[k][0] != '(') {
                        op.options[t[k].substr(0, eq)] = t[k].substr(eq + 1);
                    } else {
                        op.args.push_back(t[k]);
                    }
                }
                checkOp(op);
                block->layers.back().ops.push_back(op);
            }
        }
        if (block != nullptr) {
            throw Failure(block->line, "image not closed with 'end'");
        }
    }

    void parseHeader(Block& b, const std::vector<std::string>& t, int line)
    {
        b.line = line;
        // Position of the width in the header, with the height right after it. Sweep headers put
        // the frame count and two angles first, so theirs starts at 6 instead of 3.
        std::size_t sizeAt = 0;
        if (t[0] == "image") {
            b.kind = BlockKind::Image;
            if (t.size() != 5) {
                throw Failure(line, "'image <index> <name or -> <width> <height>'");
            }
            sizeAt = 3;
        } else if (t[0] == "ninepiece") {
            b.kind = BlockKind::NinePiece;
            if (t.size() != 9) {
                throw Failure(line, "'ninepiece <first> <name or -> <width> <height> <left> <top> <right> <bottom>'");
            }
            sizeAt = 3;
        } else {
            b.kind = BlockKind::Sweep;
            if (t.size() != 8) {
                throw Failure(line, "'sweep <first> <name or -> <count> <from> <to> <width> <height>'");
            }
            b.count = parseInt(t[3], line, "frame count", 1, 1000);
            b.from = parseDouble(t[4], line, "angle");
            b.to = parseDouble(t[5], line, "angle");
            sizeAt = 6;
        }
        b.first = parseInt(t[1], line, "image index", 0, kMaxDescribedIndex);
        b.named = t[2] != "-";
        b.name = t[2];
        b.width = parseDouble(t[sizeAt], line, "width");
        b.height = parseDouble(t[sizeAt + 1], line, "height");
        if (b.kind == BlockKind::NinePiece) {
            b.left = parseDouble(t[5], line, "left cut");
            b.top = parseDouble(t[6], line, "top cut");
            b.right = parseDouble(t[7], line, "right cut");
            b.bottom = parseDouble(t[8], line, "bottom cut");
        }
        // A block takes a run of consecutive indexes from its first one: a sweep of 12 frames
        // starting at 40 fills 40 to 51, and a nine-piece at 40 fills 40 to 48. The last index is
        // checked too, not just the written one.
        const std::int32_t images = b.kind == BlockKind::NinePiece ? 9 : b.count;
        if (b.first + images - 1 > kMaxDescribedIndex) {
            throw Failure(line, "image index " + std::to_string(b.first + images - 1) + " outside 0 to " +
                                    std::to_string(kMaxDescribedIndex));
        }
        const std::int32_t w = pixels(b.width), h = pixels(b.height);
        // Checked in rounded pixels, not points. At scale 2 a width of 0.2 points becomes 0.4
        // pixels, rounds to 0 and is refused. The -1 that pixels() returns for huge sizes fails
        // here as well.
        if (w < 1 || h < 1 || w > 4096 || h > 4096) {
            throw Failure(line, "a layer of " + std::to_string(w) + " x " + std::to_string(h) +
                                    " pixels; 1 to 4096 each way");
        }
        // A named block defines its range implicitly through the same table as the range lines, so
        // the two share one set of names and a clash is an error.
        if (b.named) {
            addRange(b.name, b.first, b.first + images - 1, line);
        }
    }

    LayerSpec parseLayer(const std::vector<std::string>& t, int line)
    {
        LayerSpec layer;
        layer.line = line;
        for (std::size_t k = 1; k < t.size(); ++k) {
            const std::size_t eq = t[k].find('=');
            // Without an = the position is npos, so the key becomes the whole token and the value
            // stays empty. A bare bpp then fails in parseInt() instead of silently taking a
            // default.
            const std::string key = t[k].substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : t[k].substr(eq + 1);
            if (key == "bpp") {
                layer.bytesPerPixel = parseInt(value, line, "bpp", 1, 4);
                if (layer.bytesPerPixel == 3) {
                    throw Failure(line, "bpp is 1, 2 or 4");
                }
            } else if (key == "slot") {
                layer.slot = parseInt(value, line, "slot", 0, 32767);
            } else if (key == "anchor") {
                layer.anchor = parseInt(value, line, "anchor", 0, 15);
            } else if (key == "fill") {
                layer.fill = parseInt(value, line, "fill", -1, 255);
            } else {
                throw Failure(line, "unknown layer setting '" + t[k] + "'");
            }
        }
        return layer;
    }

    // Argument counts of the drawing steps (polygon: pairs, three or more).
    static int argumentCount(const std::string& name)
    {
        static const std::map<std::string, int> counts = {
            {"rect", 4}, {"circle", 3}, {"ring", 4}, {"arc", 6}, {"line", 5}, {"ray", 6}, {"rays", 8},
            {"text", 5}, {"blur", 1}, {"noise", 2}, {"picture", 3}, {"polygon", -1}, {"gradient", 8},
        };
        const auto it = counts.find(name);
        // 0 stands for an unknown name and a negative count for a variable number of arguments.
        // checkOp() depends on both, so a new shape cannot be listed with a count of 0.
        return it == counts.end() ? 0 : it->second;
    }

    // Runs during parsing, so a misspelt shape or a wrong argument count is reported before
    // anything is drawn. It checks counts and setting names, not values: those are read in draw(),
    // where the frame variables and the layer's pixel size are known.
    static void checkOp(const Op& op)
    {
        const int count = argumentCount(op.name);
        if (count == 0) {
            throw Failure(op.line, "unknown shape '" + op.name + "'");
        }
        if (count > 0 && static_cast<int>(op.args.size()) != count) {
            throw Failure(op.line, "'" + op.name + "' takes " + std::to_string(count) + " values");
        }
        // Arguments are x and y pairs, so 6 values make the smallest polygon and an odd number
        // leaves a point half written.
        if (count < 0 && (op.args.size() < 6 || op.args.size() % 2 != 0)) {
            throw Failure(op.line, "'polygon' takes three or more points");
        }
        for (const auto& [key, value] : op.options) {
            if (key != "v" && key != "a" && key != "mode" && key != "r") {
                throw Failure(op.line, "unknown setting '" + key + "'");
            }
            if (key == "r" && op.name != "rect" && op.name != "gradient") {
                throw Failure(op.line, "'r' belongs to 'rect' and 'gradient'");
            }
        }
    }

    void addRange(const std::string& name, std::int32_t first, std::int32_t last, int line)
    {
        if (m_ranges.count(name) != 0) {
            throw Failure(line, "range '" + name + "' defined twice");
        }
        // Both maps are filled together, so that run() can find the line of any range it checks.
        // The bounds are stored unchecked here, because the images may not exist yet.
        m_ranges[name] = {first, last};
        m_rangeLines[name] = line;
    }

    void checkRange(const std::string& name, std::int32_t first, std::int32_t last, int line)
    {
        if (first < 0 || last < first || last > kMaxDescribedIndex) {
            throw Failure(line, "range '" + name + "' (" + std::to_string(first) + " to " + std::to_string(last) +
                                    ") is not a range of indexes 0 to " + std::to_string(kMaxDescribedIndex));
        }
        // Every index in between must have an image, so a gap is an error even when both ends
        // exist.
        for (std::int32_t i = first; i <= last; ++i) {
            if (m_set.imageAt(i) == nullptr) {
                throw Failure(line, "range '" + name + "' reaches past its images: no image " + std::to_string(i));
            }
        }
    }

    // Points to whole layer pixels; -1 for sizes beyond any layer.
    std::int32_t pixels(double points) const
    {
        const double v = points * m_scale;
        // The size test comes before the conversion, so an enormous value cannot overflow the
        // 32-bit result. Otherwise it rounds to the nearest pixel, halves away from zero: 10.25
        // points at scale 2 are 20.5 pixels and become 21.
        return std::abs(v) > 1e6 ? -1 : static_cast<std::int32_t>(std::lround(v));
    }

    double number(const Op& op, std::size_t k, const Variables& vars) const
    {
        return Expression(op.args[k], vars, op.line).evaluate();
    }

    // One channel value of v=: a shade 0 to 255, or #rrggbb on a 4-byte layer (blue, green, red).
    static void channelsOf(const std::string& v, const Op& op, std::int32_t bytesPerPixel, float value[3])
    {
        if (!v.empty() && v[0] == '#') {
            if (bytesPerPixel != 4 || v.size() != 7 || v.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
                throw Failure(op.line, "v=" + v + ": a colour #rrggbb belongs to a 4-byte layer");
            }
            // The lowest byte is the last pair of digits, and the channels are stored blue first.
            // #ff8000 becomes 0, 128, 255.
            const unsigned long rgb = std::strtoul(v.c_str() + 1, nullptr, 16);
            value[0] = static_cast<float>(rgb & 0xFF);
            value[1] = static_cast<float>((rgb >> 8) & 0xFF);
            value[2] = static_cast<float>((rgb >> 16) & 0xFF);
        } else {
            const std::int32_t shade = parseInt(v, op.line, "v", 0, 255);
            value[0] = value[1] = value[2] = static_cast<float>(shade);
        }
    }

    // One opacity of a=, 0 to 1.
    static float opacityOf(const std::string& a, const Op& op)
    {
        const double v = parseDouble(a, op.line, "a");
        if (v < 0.0 || v > 1.0) {
            throw Failure(op.line, "a=" + a + " outside 0 to 1");
        }
        return static_cast<float>(v);
    }

    // The entries of a comma-separated list of a gradient's setting (none: fallback alone).
    static std::vector<std::string> stopsOf(const Op& op, const char* key, const std::string& fallback)
    {
        const auto it = op.options.find(key);
        if (it == op.options.end()) {
            return {fallback};
        }
        std::vector<std::string> stops;
        std::size_t start = 0;
        // Each pass takes the text up to the next comma, and the last entry has none after it.
        // v=0,128,255 gives three stops; v=0,,255 and an empty v= are refused by the test for
        // empty entries.
        for (;;) {
            const std::size_t comma = it->second.find(',', start);
            stops.push_back(it->second.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (stops.back().empty()) {
                throw Failure(op.line, std::string(key) + "=" + it->second + ": an empty entry");
            }
            if (comma == std::string::npos) {
                return stops;
            }
            start = comma + 1;
        }
    }

    GradientRamp rampOf(const Op& op, std::int32_t bytesPerPixel) const
    {
        GradientRamp ramp;
        for (const std::string& v : stopsOf(op, "v", "255")) {
            std::array<float, 3> value{};
            channelsOf(v, op, bytesPerPixel, value.data());
            ramp.values.push_back(value);
        }
        for (const std::string& a : stopsOf(op, "a", "1")) {
            ramp.opacities.push_back(opacityOf(a, op));
        }
        // Reuses paintOf() for the mode alone. The value lists must be left out, because its
        // single-value parsing would reject a text such as 0,255.
        ramp.cut = paintOf(op, bytesPerPixel, false).cut;
        return ramp;
    }

    // The paint of a shape's settings; v= and a= are read unless a gradient reads them as lists.
    Paint paintOf(const Op& op, std::int32_t bytesPerPixel, bool withValues = true) const
    {
        Paint paint;
        if (const auto it = op.options.find("v"); withValues && it != op.options.end()) {
            channelsOf(it->second, op, bytesPerPixel, paint.value);
        }
        if (const auto it = op.options.find("a"); withValues && it != op.options.end()) {
            paint.opacity = opacityOf(it->second, op);
        }
        if (const auto it = op.options.find("mode"); it != op.options.end()) {
            if (it->second != "cut" && it->second != "over") {
                throw Failure(op.line, "mode is 'over' or 'cut'");
            }
            paint.cut = it->second == "cut";
        }
        return paint;
    }

    // Runs one step on the canvas. Positions, lengths and widths are written in points and
    // multiplied by the scale here; angles are passed on unscaled. The settings are read before
    // the shape is chosen, so a bad one is an error even on a step that ignores it.
    void draw(Canvas& canvas, const Op& op, const Variables& vars)
    {
        const std::string& name = op.name;
        const bool isGradient = name == "gradient";
        const Paint paint = paintOf(op, canvas.bytesPerPixel(), !isGradient);
        const double s = m_scale;
        const auto n = [&](std::size_t k) { return number(op, k, vars); };
        double r = 0.0;
        if (const auto it = op.options.find("r"); it != op.options.end()) {
            r = Expression(it->second, vars, op.line).evaluate();
        }
        if (name == "rect") {
            canvas.rect(n(0) * s, n(1) * s, n(2) * s, n(3) * s, r * s, paint);
        } else if (isGradient) {
            canvas.gradient(n(0) * s, n(1) * s, n(2) * s, n(3) * s, r * s, {n(4) * s, n(5) * s}, {n(6) * s, n(7) * s},
                            rampOf(op, canvas.bytesPerPixel()));
        } else if (name == "circle") {
            canvas.circle(n(0) * s, n(1) * s, n(2) * s, paint);
        } else if (name == "ring") {
            canvas.ring(n(0) * s, n(1) * s, n(2) * s, n(3) * s, paint);
        } else if (name == "arc") {
            // The last two values are angles, which is why they are not scaled.
            canvas.arc(n(0) * s, n(1) * s, n(2) * s, n(3) * s, n(4), n(5), paint);
        } else if (name == "line") {
            canvas.line(n(0) * s, n(1) * s, n(2) * s, n(3) * s, n(4) * s, paint);
        } else if (name == "ray" || name == "rays") {
            const double cx = n(0) * s, cy = n(1) * s, r0 = n(2) * s, r1 = n(3) * s;
            const bool many = name == "rays";
            const double width = (many ? n(4) : n(5)) * s;
            // The count is read as a plain integer from the text, so unlike its neighbours it
            // cannot be an expression or use $i. The noise seed below is read the same way.
            const std::int32_t count = many ? parseInt(op.args[5], op.line, "ray count", 1, 3600) : 1;
            const double start = many ? n(6) : n(4);
            // Ray k points at start + step * k degrees, so 12 rays from 0 in steps of 30 cover 0
            // to 330. A single ray uses the same loop with one pass and no step.
            const double step = many ? n(7) : 0.0;
            for (std::int32_t k = 0; k < count; ++k) {
                const double angle = (start + step * k) * kPi / 180.0;
                // Rows are counted downwards from the top, so the sine is negated to make angles
                // grow anticlockwise. 0 degrees points right and 90 degrees gives (0, -1), which
                // is up.
                const double ux = std::cos(angle), uy = -std::sin(angle);
                canvas.line(cx + ux * r0, cy + uy * r0, cx + ux * r1, cy + uy * r1, width, paint);
            }
        } else if (name == "polygon") {
            std::vector<Point> points;
            for (std::size_t k = 0; k + 1 < op.args.size(); k += 2) {
                points.push_back({n(k) * s, n(k + 1) * s});
            }
            canvas.polygon(points, paint);
        } else if (name == "text") {
            drawText(canvas, op, n(0) * s, n(1) * s, n(2) * s, paint);
        } else if (name == "blur") {
            const double radius = n(0) * s;
            // The limit applies after scaling, so at scale 2 the largest radius that can be
            // written is 128 points.
            if (radius < 0.0 || radius > 256.0) {
                throw Failure(op.line, "blur radius outside 0 to 256 pixels");
            }
            canvas.blur(static_cast<std::int32_t>(std::lround(radius)));
        } else if (name == "noise") {
            canvas.noise(n(0), static_cast<std::uint32_t>(parseInt(op.args[1], op.line, "seed", 0, INT32_MAX)));
        } else if (name == "picture") {
            // Refuses an empty name, a leading slash and two dots anywhere in the name, which also
            // rules out a name like a..b.pgm. A slash further in is accepted, so pictures may sit
            // in subfolders.
            if (op.args[0].empty() || op.args[0][0] == '/' || op.args[0].find("..") != std::string::npos) {
                throw Failure(op.line, "a picture is a file name inside the description's folder");
            }
            const PictureFile picture = readPicture(m_paths.pictureDir + "/" + op.args[0], op.line);
            canvas.picture(picture.values, picture.channels, picture.max, picture.width, picture.height,
                           static_cast<std::int32_t>(std::lround(n(1) * s)),
                           static_cast<std::int32_t>(std::lround(n(2) * s)));
        }
    }

    void drawText(Canvas& canvas, const Op& op, double x, double y, double pixelsPerEm, const Paint& paint)
    {
        const std::string& face = op.args[3];
        if (face.empty() || face.find('/') != std::string::npos) {
            throw Failure(op.line, "a text's face is a file name of the font folder");
        }
        fontbuild::FaceRenderer renderer;
        std::string error;
        if (!renderer.open(m_paths.fontDir + "/" + face, pixelsPerEm, error)) {
            throw Failure(op.line, error);
        }
        // The pen keeps its fraction and is rounded only when a glyph is placed, so rounding
        // errors do not add up. With an advance of 7.4 from 0, glyphs land at 0, 7, 15 and 22;
        // adding a rounded advance would put the fourth at 21.
        double pen = x;
        const auto baseline = static_cast<std::int32_t>(std::lround(y));
        // Taken as unsigned so that bytes above 127 stay positive and fall to the upper limit of
        // the range test instead of becoming negative.
        for (unsigned char c : op.args[4]) {
            fontbuild::RenderedGlyph glyph;
            if (c < 32 || c > 126 || !renderer.render(c, glyph, error)) {
                throw Failure(op.line, "text takes printable ASCII characters the face has");
            }
            // The glyph's top counts upwards from the baseline while rows count downwards, hence
            // the subtraction.
            canvas.coverage(glyph.coverage.data(), glyph.width, glyph.height,
                            static_cast<std::int32_t>(std::lround(pen)) + glyph.left, baseline - glyph.top, paint);
            pen += glyph.advance;
        }
    }

    // Draws one layer of a block for one frame.
    Canvas drawLayer(const Block& block, const LayerSpec& layer, const Variables& vars)
    {
        Canvas canvas(pixels(block.width), pixels(block.height), layer.bytesPerPixel);
        // Steps run in the order written and share one canvas, so a blur, for example, works on
        // what the earlier steps left there.
        for (const Op& op : layer.ops) {
            draw(canvas, op, vars);
        }
        return canvas;
    }

    void addLayer(kep::CImage& image, const LayerSpec& spec, const std::vector<std::uint8_t>& raw, std::int32_t w,
                  std::int32_t h)
    {
        kep::CImageLayer* layer = image.layers().addNew();
        layer->init(spec.slot, w, h, 0, 0, m_scale, 0.0, 0, 0, spec.anchor, spec.bytesPerPixel, spec.fill, raw.data(),
                    spec.bytesPerPixel * 8);
        // The layer is handed a buffer of its own, since raw belongs to the caller. The local name
        // hides the pixels() method within this function.
        kep::CBuffer<std::uint8_t> pixels;
        const auto size = static_cast<std::int32_t>(raw.size());
        if (size > 0) {
            pixels.alloc(size);
            std::memcpy(pixels.data(), raw.data(), raw.size());
        }
        // The cast is a plain std::move: it turns the local buffer into an rvalue for the call.
        layer->setOwnedPixels(static_cast<kep::CBuffer<std::uint8_t>&&>(pixels), size);
    }

    // Takes charge of the raw pointer its callers have released. On a repeated index the image
    // must be deleted before the throw, as no one else would free it.
    void store(std::int32_t index, kep::CImage* image, int line)
    {
        if (!m_used.insert(index).second) {
            delete image;
            throw Failure(line, "image " + std::to_string(index) + " defined twice");
        }
        m_set.setImage(index, image);
    }

    void build(const Block& block)
    {
        if (block.kind == BlockKind::NinePiece) {
            buildNinePiece(block);
            return;
        }
        for (std::int32_t frame = 0; frame < block.count; ++frame) {
            Variables vars;
            vars.i = frame;
            // Runs from 0 to 1 with both ends included: five frames from -90 to 90 give t of 0,
            // 0.25, 0.5, 0.75 and 1, and angles of -90, -45, 0, 45 and 90. A full turn from 0 to
            // 360 therefore repeats its first angle in the last frame. One frame uses 0, which
            // avoids dividing by zero.
            vars.t = block.count > 1 ? static_cast<double>(frame) / (block.count - 1) : 0.0;
            vars.a = block.from + (block.to - block.from) * vars.t;
            auto image = std::make_unique<kep::CImage>();
            for (const LayerSpec& spec : block.layers) {
                const Canvas canvas = drawLayer(block, spec, vars);
                addLayer(*image, spec, canvas.raw(), canvas.width(), canvas.height());
            }
            store(block.first + frame, image.release(), block.line);
        }
    }

    void buildNinePiece(const Block& block)
    {
        const std::int32_t w = pixels(block.width), h = pixels(block.height);
        const std::int32_t l = pixels(block.left), t = pixels(block.top), r = pixels(block.right),
                           b = pixels(block.bottom);
        // Works on rounded pixels, so cuts that fit in points can still fail. A width of 20 with
        // left and right cuts of 10 leaves no middle and is refused; cuts of 9 leave 2 pixels. A
        // cut too large for pixels() arrives as -1 and fails the first tests.
        if (l < 1 || t < 1 || r < 1 || b < 1 || l + r >= w || t + b >= h) {
            throw Failure(block.line, "the cuts leave no corner or no middle: every cut at least one pixel, "
                                      "the middle at least one pixel each way");
        }
        PieceRect pieces[9];
        ninePieces(w, h, l, t, r, b, pieces);
        // Each layer is drawn once at full size and then cut nine times, so shapes, blur and noise
        // run on across the seams between pieces. The order matches block.layers, which the loop
        // below relies on when it indexes both.
        std::vector<Canvas> panels;
        for (const LayerSpec& spec : block.layers) {
            // There are no frames here, so $a, $t and $i are all 0 in a nine-piece.
            panels.push_back(drawLayer(block, spec, Variables()));
        }
        for (int k = 0; k < 9; ++k) {
            const PieceRect& p = pieces[k];
            auto image = std::make_unique<kep::CImage>();
            for (std::size_t layer = 0; layer < block.layers.size(); ++layer) {
                addLayer(*image, block.layers[layer], panels[layer].raw(p.x, p.y, p.w, p.h), p.w, p.h);
            }
            store(block.first + k, image.release(), block.line);
        }
    }

    const BuildPaths& m_paths;
    kep::CImageSet& m_set;
    // Pixels per point, used when the description has no scale line.
    double m_scale = 2.0;
    std::vector<Block> m_blocks;
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> m_ranges;
    std::map<std::string, int> m_rangeLines;
    // Indexes filled during this run. It catches two blocks that overlap; images that were in the
    // set beforehand are not looked at.
    std::set<std::int32_t> m_used;
};

} // namespace

void ninePieces(std::int32_t w, std::int32_t h, std::int32_t left, std::int32_t top, std::int32_t right,
                std::int32_t bottom, PieceRect pieces[9])
{
    // The middle takes what the cuts leave, and this function does not check that it is positive;
    // buildNinePiece() does so before calling. For a 20 x 16 panel with cuts 4, 3, 5 and 2 it is
    // 20-4-5 = 11 wide and 16-3-2 = 11 high.
    const std::int32_t mw = w - left - right;
    const std::int32_t mh = h - top - bottom;
    // The order of the entries is part of the result, because piece k is stored at the block's
    // first index plus k. In the 20 x 16 example this one is x 4, y 14, 11 wide and 2 high.
    pieces[0] = {left, h - bottom, mw, bottom};      // bottom edge
    pieces[1] = {0, top, left, mh};                  // left edge
    pieces[2] = {w - right, top, right, mh};         // right edge
    pieces[3] = {left, 0, mw, top};                  // top edge
    pieces[4] = {0, h - bottom, left, bottom};       // bottom-left corner
    pieces[5] = {w - right, h - bottom, right, bottom}; // bottom-right corner
    pieces[6] = {0, 0, left, top};                   // top-left corner
    pieces[7] = {w - right, 0, right, top};          // top-right corner
    pieces[8] = {left, top, mw, mh};                 // centre
}

bool buildImageSet(const std::string& description, const BuildPaths& paths, kep::CImageSet& set, std::string& error)
{
    try {
        Builder builder(paths, set);
        builder.run(description);
    } catch (const Failure& failure) {
        error = "line " + std::to_string(failure.line) + ": " + failure.what();
        return false;
    }
    return true;
}

bool writeImageSet(kep::CImageSet& set, std::string& bytes, std::string& error)
{
    kep::CWriteSeqBuffer buffer;
    if (kep::CError* err = set.write(buffer)) {
        // The text must be copied out before the error object is freed. The temporary narrow
        // string lives until the end of this statement, long enough for the assignment to copy it.
        error = kep::CString::initNarrowCopy(kep::errorToText(err)).data8();
        kep::freeError(err);
        return false;
    }
    // copyTo() gets a bare pointer, so the string must have its full size first. On failure the
    // function has already returned and bytes is left as it was.
    bytes.resize(static_cast<std::size_t>(buffer.getSize()));
    buffer.copyTo(bytes.data());
    return true;
}

} // namespace isbuild
