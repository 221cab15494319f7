#pragma once
// Output files of the build-time tools: written beside the target and renamed over it, so an
// interrupted build never leaves a partial file; updateFile leaves a file whose content would not
// change alone, so that its dependants are not rebuilt. Header-only: each tool includes it as
// "../common/ToolFiles.h".

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace toolfiles {

// Writes size bytes to path through "<path>.tmp" and a rename; false (and no temporary file left)
// on failure.
inline bool writeAtomically(const std::string& path, const char* data, std::size_t size)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        if (!out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// As writeAtomically, except that a file already holding exactly bytes is left untouched.
inline bool updateFile(const std::string& path, const std::string& bytes)
{
    {
        std::ifstream in(path, std::ios::binary);
        if (in && std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == bytes) {
            return true;
        }
    }
    return writeAtomically(path, bytes.data(), bytes.size());
}

} // namespace toolfiles
