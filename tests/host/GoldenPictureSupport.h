#pragma once
// Reference pictures of whole windows, kept in the source tree as binary PPM compressed with zlib
// ("<name>.ppm.z"): a flat editor picture shrinks to a few kilobytes. A comparison that fails
// writes the picture it got and a difference image into the build folder; with
// GLENT_UPDATE_GOLDENS set it writes the reference instead (look at it before committing it).

#include "host/HostFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {

// The bytes of a binary PPM of picture.
inline std::string goldenPpmBytes(const Picture& picture)
{
    std::ostringstream out;
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return out.str();
}

inline bool writeGoldenPpm(const std::string& path, const Picture& picture)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = goldenPpmBytes(picture);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Writes picture as a zlib stream of its PPM bytes.
inline bool writeGoldenPicture(const std::string& path, const Picture& picture)
{
    const std::string ppm = goldenPpmBytes(picture);
    uLongf size = compressBound(static_cast<uLong>(ppm.size()));
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(ppm.data()), static_cast<uLong>(ppm.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Reads a picture written by writeGoldenPicture; false when path holds none.
inline bool readGoldenPicture(const std::string& path, Picture& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (packed.empty()) {
        return false;
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    std::string ppm;
    char chunk[65536];
    int status = Z_OK;
    // A picture of the largest window checked is below 16 MB; more is not a picture of ours.
    while (status == Z_OK && ppm.size() < (std::size_t{64} << 20)) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        ppm.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return false;
    }
    std::istringstream text(ppm);
    std::string magic;
    int maxValue = 0;
    if (!(text >> magic >> out.width >> out.height >> maxValue) || magic != "P6" || maxValue != 255 ||
        out.width <= 0 || out.height <= 0 || out.width > 16384 || out.height > 16384) {
        return false;
    }
    text.get();
    out.rgb.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3, 0);
    return static_cast<bool>(text.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size())));
}

// A picture of the same size as expected and actual: differing pixels red, the others a darkened
// grey of the reference, so the places stand out.
inline Picture goldenDifferenceImage(const Picture& expected, const Picture& actual)
{
    Picture diff;
    diff.width = expected.width;
    diff.height = expected.height;
    diff.rgb.assign(expected.rgb.size(), 0);
    for (std::size_t i = 0; i + 2 < expected.rgb.size() && i + 2 < actual.rgb.size(); i += 3) {
        if (expected.rgb[i] != actual.rgb[i] || expected.rgb[i + 1] != actual.rgb[i + 1] ||
            expected.rgb[i + 2] != actual.rgb[i + 2]) {
            diff.rgb[i] = 255;
        } else {
            const auto grey = static_cast<std::uint8_t>((expected.rgb[i] + expected.rgb[i + 1] + expected.rgb[i + 2]) / 12);
            diff.rgb[i] = diff.rgb[i + 1] = diff.rgb[i + 2] = grey;
        }
    }
    return diff;
}

// Compares actual with the reference <folder>/<name>.ppm.z. With GLENT_UPDATE_GOLDENS set, the
// reference is written instead and the test is skipped, unless writes is false (a second way to
// the same picture, which only compares). On a difference, <build>/actual-<name>.ppm and, for
// equal sizes, <build>/diff-<name>.ppm are written.
inline void expectGoldenPicture(const Picture& actual, const std::string& folder, const std::string& name,
                                bool writes = true)
{
    const std::string path = folder + "/" + name + ".ppm.z";
    if (writes && std::getenv("GLENT_UPDATE_GOLDENS") != nullptr) {
        ASSERT_TRUE(writeGoldenPicture(path, actual)) << path;
        GTEST_SKIP() << "wrote " << path;
    }
    Picture expected;
    ASSERT_TRUE(readGoldenPicture(path, expected)) << "no reference picture " << path
                                                   << " (GLENT_UPDATE_GOLDENS=1 writes it)";
    const std::string difference = pictureDifference(expected, actual);
    if (difference.empty()) {
        return;
    }
    const std::string actualPath = std::string(GLENT_BINARY_DIR) + "/actual-" + name + ".ppm";
    writeGoldenPpm(actualPath, actual);
    std::string diffNote;
    if (expected.width == actual.width && expected.height == actual.height) {
        const std::string diffPath = std::string(GLENT_BINARY_DIR) + "/diff-" + name + ".ppm";
        writeGoldenPpm(diffPath, goldenDifferenceImage(expected, actual));
        diffNote = ", the difference in " + diffPath;
    }
    ADD_FAILURE() << name << " differs from " << path << ": " << difference << "; the picture is in " << actualPath
                  << diffNote;
}

} // namespace glent::test
