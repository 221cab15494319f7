/*
 * Tests a host's record step by step and words the first problem found, so one call gives one
 * reason.
 */
#include "Platform/HeadlessParent.h"

namespace kep::platform {

bool isUsableHeadlessParent(const HeadlessParent* record, std::string& error)
{
    // The order matters: null is ruled out before any field is read, and the version before the
    // fields whose layout depends on it.
    if (record == nullptr) {
        error = "no headless parent record";
    } else if (record->version != HeadlessParent::kVersion) {
        error = "headless parent record of version " + std::to_string(record->version) + ", expected " +
                std::to_string(HeadlessParent::kVersion);
    } else if (record->pixels == nullptr) {
        error = "headless parent record without pixels";
    } else if (record->width < 1 || record->height < 1 || record->width > HeadlessParent::kMaxSide ||
               record->height > HeadlessParent::kMaxSide) {
        error = "headless parent size " + std::to_string(record->width) + " x " + std::to_string(record->height) +
                " outside 1 to " + std::to_string(HeadlessParent::kMaxSide);
    } else {
        // error is written only on refusal, so here it keeps its earlier text.
        return true;
    }
    return false;
}

} // namespace kep::platform
