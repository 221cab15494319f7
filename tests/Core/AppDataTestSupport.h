#pragma once
// The surroundings of the application data tests: an empty temporary preferences folder
// (XDG_CONFIG_HOME; the user's real settings are never read), a fake folder that holds the plug-in
// bundle, the product's embedded defaults registered, the lock stripes and the log captured. Plus
// helpers that write and read item files as the stores do.

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataListener.h"
#include "Core/CAppDataLocal.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CUpdateNotifier.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/LogCapture.h"
#include "glentEmbeddedResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace glent::test {

inline kep::CString kstr(const std::string& s)
{
    kep::CString out;
    kep::decodeUtf8(out, s.data(), static_cast<int>(s.size()));
    return out;
}

inline std::string utf8(const kep::CString& s)
{
    kep::CBuffer<char> bytes;
    kep::encodeUtf8(bytes, s);
    return std::string(bytes.data(), static_cast<std::size_t>(bytes.size() - 1));
}

inline kep::CBuffer<std::uint8_t> bytesOf(const std::string& s)
{
    kep::CBuffer<std::uint8_t> out;
    out.alloc(static_cast<std::int32_t>(s.size()));
    if (!s.empty()) {
        std::memcpy(out.data(), s.data(), s.size());
    }
    return out;
}

inline std::string textOf(const kep::CBuffer<std::uint8_t>& b)
{
    return b.size() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size()));
}

// A stream string: the payload of a "dstr" item.
inline std::string stringPayload(const std::string& text)
{
    kep::CWriteSeqBuffer buffer;
    EXPECT_EQ(buffer.writeString(kstr(text)), nullptr);
    std::string out(static_cast<std::size_t>(buffer.getSize()), '\0');
    buffer.copyTo(out.data());
    return out;
}

// The bytes of an item file: one zlib block of payload with the type id.
inline std::string itemFile(const std::string& payload, std::uint32_t typeId)
{
    kep::CWriteSeqBuffer buffer;
    EXPECT_EQ(buffer.writeCompressedData(bytesOf(payload), typeId), nullptr);
    std::string out(static_cast<std::size_t>(buffer.getSize()), '\0');
    buffer.copyTo(out.data());
    return out;
}

// The payload of an item file, or nullopt when it is no readable block of that type id.
inline std::optional<std::string> readItemFile(const std::string& path, std::uint32_t typeId)
{
    const std::string bytes = readFile(path);
    kep::CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    kep::CBuffer<std::uint8_t> out;
    if (kep::CError* err = reader.readCompressedData(out, typeId)) {
        kep::freeError(err);
        return std::nullopt;
    }
    return textOf(out);
}

// A change for modify that appends a token to the stored text ("" when nothing is stored).
inline kep::CAppData::CItemChange appendToken(std::string token)
{
    return [token = std::move(token)](const kep::CBuffer<std::uint8_t>& stored,
                                      kep::CBuffer<std::uint8_t>& out) -> kep::CError* {
        out = bytesOf(textOf(stored) + token);
        return nullptr;
    };
}

// The change and the stamp held by a kept change's file (one "akch" block), or nullopt when it is
// no such file.
struct KeptChangeFile {
    std::uint64_t stamp = 0;
    std::string change;
};
inline std::optional<KeptChangeFile> readKeptChangeFile(const std::string& path)
{
    const std::optional<std::string> payload = readItemFile(path, kep::makeFourCharId("akch"));
    if (!payload) {
        return std::nullopt;
    }
    kep::CMemoryReader reader(payload->data(), static_cast<std::int32_t>(payload->size()));
    std::uint32_t format = 0;
    KeptChangeFile out;
    kep::CBuffer<std::uint8_t> change;
    kep::CErrorPtr err(reader.readValue(format));
    if (err == nullptr) {
        err.reset(reader.readValue(out.stamp));
    }
    if (err == nullptr) {
        err.reset(reader.readBuffer(change));
    }
    if (err != nullptr || format != 1) {
        return std::nullopt;
    }
    out.change = textOf(change);
    return out;
}

// Writes a file, making its folders first.
inline void putFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(writeFile(path, bytes)) << path;
}

// Counts the notices it gets (on whichever thread) and lets the test wait for them.
class NoticeWaiter : public kep::CAppDataListener<void> {
public:
    ~NoticeWaiter() override { listen(nullptr, nullptr); }
    void notify(const kep::CUpdateRecord* update) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sources_.push_back(update->source);
        changed_.notify_all();
    }
    // True once more than seen notices came (within a generous time).
    bool waitBeyond(std::size_t seen)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sources_.size() > seen; });
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sources_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<const void*> sources_;
};

// Sets the surroundings up for its lifetime; the stores made by initStores are destroyed with it.
class AppDataEnvironment {
public:
    static constexpr const char* kVendor = "Drovask";
    static constexpr const char* kGroup = "Audio Plug-Ins";
    static constexpr const char* kProduct = "Glent";

    AppDataEnvironment() : env_("XDG_CONFIG_HOME", prefs.path())
    {
        kep::CUpdateNotifier::initLockStripes();
        kep::CResourceReader::registerResources(glentEmbeddedResources);
        kep::CAppData::setBundleFolder(kstr(bundle.path()));
    }

    ~AppDataEnvironment()
    {
        kep::CAppData::finalizeStores();
        kep::CAppData::setBundleFolder(kep::CString());
        kep::CResourceReader::clearResources();
        kep::CUpdateNotifier::finalizeLockStripes();
    }

    AppDataEnvironment(const AppDataEnvironment&) = delete;
    AppDataEnvironment& operator=(const AppDataEnvironment&) = delete;

    // The folders of the three stores below the preferences folder, with a trailing '/'.
    std::string globalFolder() const { return prefs.path() + "/Drovask/"; }
    std::string groupFolder() const { return prefs.path() + "/Drovask/Audio Plug-Ins/"; }
    std::string localFolder() const { return prefs.path() + "/Drovask/Audio Plug-Ins/Glent/"; }

    TempDir prefs;  // the user's preferences folder
    TempDir bundle; // the folder that holds the plug-in bundle
    LogCapture log;

private:
    ScopedEnv env_;
};

class AppDataFixture : public ::testing::Test, public AppDataEnvironment {};

} // namespace glent::test
