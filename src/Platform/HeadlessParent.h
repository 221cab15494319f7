#pragma once
// The parent of an editor that opens without a display: a record the host owns, with a pixel buffer
// the editor's content view is copied into on every present, and a count of the frames painted.
// Hosts that test editors (the command-line host, in-process tests) pass its address as the parent
// of the private platform type PlatformTypes::kHeadlessParent.
//
// Layout: plain data, the same in every build, so a host built apart from the module can fill it.
// A host that changes the layout changes kVersion; the module refuses a record of another version.

#include <cstdint>
#include <string>

namespace kep::platform {

struct HeadlessParent {
    static constexpr std::uint32_t kVersion = 2;
    // The largest side accepted, in pixels (a buffer of 16384 x 16384 is 1 GiB).
    static constexpr std::int32_t kMaxSide = 16384;

    std::uint32_t version = kVersion;
    // The buffer's size in device pixels; the content view's pixels outside it are dropped.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // width x height pixels of 4 bytes (red, green, blue, unused), rows from top to bottom without
    // gaps. Owned by the host; it must outlive the editor's attachment.
    std::uint8_t* pixels = nullptr;
    // Paints of the content view finished since the editor opened (each after its presents).
    std::uint64_t frames = 0;
    // Clicks the host asks for: after a paint that finds clicksDone below clicksRequested, the
    // editor's window receives a press and a release of the first button at (clickX, clickY) in
    // device pixels of the content view, through the same event path as a user's, and clicksDone
    // becomes clicksRequested. The host raises clicksRequested after setting the point.
    std::uint32_t clicksRequested = 0;
    std::uint32_t clicksDone = 0;
    std::int32_t clickX = 0;
    std::int32_t clickY = 0;
};

// True when record can serve as a parent; otherwise error says why (the wrong version, no buffer,
// a size outside 1 to kMaxSide).
bool isUsableHeadlessParent(const HeadlessParent* record, std::string& error);

} // namespace kep::platform
