#pragma once
// The process-wide file-panel service. An object of the editor fills a CFileDialogRequest and
// calls open, which registers the request under a new id and returns at once; the panel is asked
// for on a later turn of the main loop (handleEvent) from the window back-end of the owner's tree,
// whose answer arrives later still (sendResult). The panel belongs to the window of the owner (or of
// the nearest view above it), stays above that window and has the request's title. The outcome
// reaches the owner as the request's result event, posted through the owner's event bridge:
//   "path"      the folder of the chosen file(s) with a trailing '/' (folder panel: the folder);
//   "filename"  the chosen name, when one result and no multiple selection;
//   "count", "0", "1", ...  the names, with multiple selection;
// plus the request's result arguments. Names and paths keep every character and stay text values.
// A cancel sends nothing; a dialog closes with the window of its owner and sends nothing either.
// The folder of each result is remembered under the request's key. When no panel can be shown (its
// program is missing or fails), nothing is sent either, and the owner (or the nearest view above it
// that names an error window) shows the reason and what to install in that window.
//
// Ids start at 1 and are never reused; a closed dialog's id is never valid again.
//
// Main thread. The mutex guards the entries and the next id, and is never held while a panel is
// asked for, application data is read or written, or the result event is sent.

#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Platform/RecursiveMutex.h"
#include "UI/CFileDialogRequest.h"

#include <cstdint>

namespace kep {

class CObject;

namespace platform {
class WindowBackend;
struct HelperFailure;
}

class CFileDialog {
public:
    struct CFileDialogEntry {
        platform::WindowBackend* host = nullptr; // the owner tree's back-end; null: no dialog
        CFileDialogRequest request;
        CString ownerName;
        std::int32_t ownerBridgeId = -1;
        // The root of the owner's tree, read only while ownerBridgeId is registered (the tree lives).
        CObject* ownerRoot = nullptr;
        std::uint64_t panel = 0; // the host's id of the panel once it is shown; 0 before
    };

    // The service of the process.
    static CFileDialog& instance();

    // Start-up (the bootstrap's first step): the title is not used. Always succeeds.
    static CError* init(const CString& title);
    // Start-up place of the service and its mirror at unload: the mirror closes every dialog still
    // registered and ends panel helpers still running.
    static void initStatics();
    static void finalizeStatics();

    // Registers a copy of request for owner and asks for its panel on a later turn. The proposed
    // name of a save panel gets blanks for |\/*"><?; a remembered folder replaces startPath (a
    // damaged one is logged and ignored).
    CError* open(CObject& owner, const CFileDialogRequest& request);
    // Asks the owner's back-end for the panel of id. An invalid mode is an error; an unknown or
    // closed id, or an owner tree that is gone, does nothing (the latter closes the dialog).
    CError* handleEvent(std::int32_t id);
    // The panel's answer: one full path, or for a multiple selection the folder followed by the
    // names; empty for a cancel. Builds and posts the result event, remembers the folder, and
    // closes the dialog on a later turn. Nothing for an unknown id.
    void sendResult(std::int32_t id, const CStringList& names);
    // Removes the entry of id; nothing for an unknown id.
    void close(std::int32_t id);
    // A window closes: the dialogs of owners at or inside its root view close with it (a shown
    // panel closes, and the program that shows it ends) and send nothing, as no choice can reach
    // an owner that is gone.
    void closeDialogsOf(const CObject& rootView);

    // A copy of the entry of id; its host is null when id is not registered.
    CFileDialogEntry findEntry(std::int32_t id);
    std::int32_t getEntryCount();

private:
    CFileDialog() = default;
    void onPanelAnswer(std::int32_t id, const CFileDialogEntry& entry, const CStringList& paths);
    // Tells the user of entry's owner why its panel could not be shown.
    static void showPanelFailure(const CFileDialogEntry& entry, const platform::HelperFailure& failure);

    CFileDialogEntry m_nullEntry;
    CMap<std::int32_t, CFileDialogEntry> m_entries;
    std::int32_t m_nextId = 1;
    CStringList m_emptyList; // stays empty
    platform::RecursiveMutex m_mutex;
};

} // namespace kep
