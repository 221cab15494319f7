/*
 * Carries a file choice from request to result event over several turns of the main loop, passing
 * only the dialog's id from step to step. open stores a copy of the request, handleEvent turns it
 * into a panel request for the back-end, and the panel's answer runs through onPanelAnswer into
 * sendResult, which posts the event and schedules close. Each step looks the id up again and works
 * on a copy of the entry, so once close, closeDialogsOf or finalizeStatics has erased the entry,
 * the remaining steps do nothing.
 */
#include "UI/CFileDialog.h"

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/MainLoop.h"
#include "Platform/ProcessSpawner.h"
#include "Platform/WindowBackend.h"
#include "UI/CView.h"
#include "UI/CWindowBackendLink.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kep {

namespace {

constexpr const char* kCFileDialogSourcePath = "UI/CFileDialog";

std::string toUtf8(const CString& text)
{
    // The encoded buffer counts a closing byte that the string must not carry, hence size - 1; an
    // empty buffer gives an empty string instead of a negative length.
    CBuffer<char> bytes;
    encodeUtf8(bytes, text);
    return std::string(bytes.data(), static_cast<std::size_t>(bytes.size() > 0 ? bytes.size() - 1 : 0));
}

CString fromUtf8(const std::string& text)
{
    CString out;
    decodeUtf8(out, text.data(), static_cast<int>(text.size()));
    return out;
}

// text without control characters (C0, DEL and C1): a proposed name goes into the argument of the
// dialog program, where a line feed or an escape has no business.
CString withoutControlChars(const CString& text)
{
    CString kept;
    for (int i = 0; i < text.length(); ++i) {
        const char32_t c = text.charAt(i);
        // Unwanted characters are dropped, not replaced: "a", line feed, "b" becomes "ab". The
        // second test covers 0x7F to 0x9F, so a blank (0x20) and everything from 0xA0 up stay.
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
            kept.appendChar(c);
        }
    }
    return kept;
}

// The store and key of a remembered-folder key: a leading '/' means the global store.
CAppData* storeOfKey(const CString& key, CString& storeKey)
{
    // "/files" gives the global store with key "files"; "files" gives the local store with the key
    // unchanged. Callers test the returned store for null before using it.
    if (!key.isEmpty() && key.charAt(0) == '/') {
        storeKey = CString::initSubstring(key, 1, key.length() - 1);
        return CAppData::globalStore();
    }
    storeKey = key;
    return CAppData::localStore();
}

// Splits a path at its last '/': the folder without it and the name after it; no '/': both empty.
void splitFilePath(const CString& path, CString& folder, CString& name)
{
    const int slash = path.findLast(CString("/"));
    if (slash < 0) {
        folder = CString();
        name = CString();
        return;
    }
    // "/home/u/a.txt" has its last '/' at 7: the folder is the first 7 characters, "/home/u", and
    // the name the remaining 13 - 7 - 1 = 5, "a.txt".
    folder = CString::initSubstring(path, 0, slash);
    name = CString::initSubstring(path, slash + 1, path.length() - slash - 1);
}

// Names and paths stay text whatever they look like ("123", "true").
template <typename Name>
void setText(CAttrMap& args, const Name& name, const CString& text)
{
    CAttrValue& value = args.at(name);
    value.setString(text);
    value.markLiteral();
}

// With extension "txt", "report" becomes "report.txt" while "report.md" stays as it is. An empty
// name stays empty, which the folder panel's result relies on: it has no name and must not end up
// as ".txt".
void addDefaultExtension(CString& name, const CString& extension)
{
    if (!name.isEmpty() && !extension.isEmpty() && CSystem::getFileExtension(name).isEmpty()) {
        name.appendText(".");
        name.append(extension);
    }
}

} // namespace

namespace {
// Made on first use and deleted when the module stops, so an unloaded module leaves nothing behind;
// a dialog closed after that (by a static being torn down) makes a fresh, empty service.
CFileDialog* fileDialogService = nullptr;
} // namespace

CFileDialog& CFileDialog::instance()
{
    if (fileDialogService == nullptr) {
        fileDialogService = new CFileDialog();
    }
    return *fileDialogService;
}

CError* CFileDialog::init(const CString&)
{
    instance().m_nullEntry.host = nullptr;
    return nullptr;
}

void CFileDialog::initStatics()
{
    instance();
}

void CFileDialog::finalizeStatics()
{
    CFileDialog& service = instance();
    {
        // The inner block releases the lock before the service is deleted, since the mutex is a
        // member of it. The entries go before the helper programs are ended, so an answer caused
        // by their end finds no dialog to report to.
        std::lock_guard<platform::RecursiveMutex> lock(service.m_mutex);
        service.m_entries.clear();
    }
    platform::ProcessSpawner::terminateAll();
    delete fileDialogService;
    fileDialogService = nullptr;
}

// Returns a copy so that the caller can go on without the lock, even when the entry is erased
// meanwhile. An unknown id yields the null entry, whose null host is what callers test.
CFileDialog::CFileDialogEntry CFileDialog::findEntry(std::int32_t id)
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    auto* node = m_entries.find(id);
    return node != nullptr ? node->value : m_nullEntry;
}

std::int32_t CFileDialog::getEntryCount()
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    return m_entries.count();
}

CError* CFileDialog::open(CObject& owner, const CFileDialogRequest& request)
{
    // Everything needed later is copied here, because owner may be gone by the time the panel is
    // asked for or answers. The owner is kept as name, bridge id and root, and is found again by
    // name when needed.
    CFileDialogEntry entry;
    entry.host = &CWindowBackendLink::backendOf(owner);
    entry.request = request;
    entry.ownerName = owner.getFullName();
    entry.ownerBridgeId = owner.getBridgeId();
    entry.ownerRoot = owner.getRoot();
    CFileDialogRequest& r = entry.request;

    // Only a save panel proposes a name. Forbidden characters become blanks first, then control
    // characters vanish: "a/b" followed by a line feed ends as "a b".
    if (r.mode == CFileDialogRequest::kSave) {
        for (const char* c : {"|", "\\", "/", "*", "\"", ">", "<", "?"}) {
            r.defaultFileName.replaceAll(c, " ");
        }
        r.defaultFileName = withoutControlChars(r.defaultFileName);
    }
    // Without an explicit extension the key of the first filter serves; sendResult appends it to
    // names that have none.
    if (r.defaultExtension.isEmpty() && !r.filters.isEmpty()) {
        r.defaultExtension = r.filters.first()->key;
    }
    if (!r.defaultPathKey.isEmpty()) {
        CString key;
        if (CAppData* store = storeOfKey(r.defaultPathKey, key)) {
            CBuffer<std::uint8_t> data;
            store->load(key, data, kBlockIdData, true);
            // No data means that no folder has been remembered under this key yet, and the
            // request's own startPath stays.
            if (data.size() > 0) {
                CMemoryReader reader(data.data(), data.size());
                CString folder;
                if (CError* err = reader.readString(folder)) {
                    // A damaged entry costs the remembered folder, never the dialog.
                    logErrors(makeError(err, kCFileDialogSourcePath, __LINE__, entry.ownerName));
                    freeError(err);
                } else {
                    r.startPath = folder;
                }
            }
        }
    }

    std::int32_t id = 0;
    {
        // Taking the id and inserting the entry happen under one lock, which ends before the task
        // is posted.
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        id = m_nextId++;
        m_entries.findOrInsert(id)->value = entry;
    }
    platform::MainLoop::instance().post([id] {
        CFileDialog& service = instance();
        // After an error no panel will answer, so nothing else would remove the entry: it is
        // closed here once the error is logged.
        if (CError* err = service.handleEvent(id)) {
            logErrors(err);
            freeError(err);
            service.close(id);
        }
    });
    return nullptr;
}

CError* CFileDialog::handleEvent(std::int32_t id)
{
    const CFileDialogEntry entry = findEntry(id);
    if (entry.host == nullptr) {
        return nullptr;
    }
    const CFileDialogRequest& r = entry.request;
    platform::FilePanelRequest panel;
    switch (r.mode) {
    case CFileDialogRequest::kOpen:
        panel.mode = platform::FilePanelRequest::Mode::Open;
        panel.multiSelect = r.isMultiSelect;
        break;
    case CFileDialogRequest::kSave:
        panel.mode = platform::FilePanelRequest::Mode::Save;
        panel.proposedName = toUtf8(r.defaultFileName);
        break;
    case CFileDialogRequest::kChooseFolder:
        panel.mode = platform::FilePanelRequest::Mode::ChooseFolder;
        break;
    default:
        return makeError(nullptr, kCFileDialogSourcePath, __LINE__, emptyString,
                         CString("@kepstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode."));
    }
    // The back-end lives as long as the owner's tree; a tree closed meanwhile asks for nothing.
    if (!CObjectEventRegistry::isRegistered(entry.ownerBridgeId)) {
        close(id);
        return nullptr;
    }
    // The panel belongs to the window of the owner's view (the owner, or the nearest view above it).
    for (CObject* o = entry.ownerRoot->findObject(entry.ownerName); o != nullptr; o = o->getParent()) {
        if (const auto* view = dynamic_cast<const CView*>(o)) {
            panel.owner = view->getNativeWindow();
            break;
        }
    }
    panel.title = toUtf8(withoutControlChars(r.title));
    panel.startFolder = toUtf8(r.startPath);
    // A folder panel is asked for without filters, whatever the request holds.
    if (r.mode != CFileDialogRequest::kChooseFolder) {
        for (const auto& filter : r.filters) {
            panel.filters.emplace_back(toUtf8(filter.key), toUtf8(filter.value));
        }
    }
    const std::uint64_t shown =
        entry.host->showFilePanel(panel, [id](const platform::WindowBackend::FilePanelAnswer& answer) {
            // Fetched anew instead of captured, as the service may have been deleted since the
            // panel was asked for. A dialog closed meanwhile comes back with a null host, and the
            // answer then leads to nothing.
            CFileDialog& service = instance();
            const CFileDialogEntry current = service.findEntry(id);
            if (answer.failure) {
                showPanelFailure(current, *answer.failure);
            }
            // Stays empty after a cancel or a failure without paths; the empty list still goes on,
            // because sendResult is what schedules the closing of the dialog.
            CStringList paths;
            if (answer.paths) {
                for (const std::string& path : *answer.paths) {
                    paths.add(fromUtf8(path));
                }
            }
            service.onPanelAnswer(id, current, paths);
        });
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    // The local entry is only a copy, so the panel's id must be written into the registered one,
    // if that still exists. closeDialogsOf needs it to close a panel already shown.
    if (auto* node = m_entries.find(id)) {
        node->value.panel = shown;
    }
    return nullptr;
}

void CFileDialog::showPanelFailure(const CFileDialogEntry& entry, const platform::HelperFailure& failure)
{
    // A closed dialog or a tree that has gone has nobody to tell.
    if (entry.host == nullptr || entry.ownerRoot == nullptr ||
        !CObjectEventRegistry::isRegistered(entry.ownerBridgeId)) {
        return;
    }
    // The two messages number their arguments differently: the package is %2 when the program is
    // missing, but %3 when it failed, where %2 is the detail of the failure.
    const CString program = fromUtf8(failure.program);
    const CString package = fromUtf8(failure.package);
    CError* err =
        failure.reason == platform::FilePanelFailure::Reason::ProgramMissing
            ? makeError(nullptr, kCFileDialogSourcePath, __LINE__, entry.ownerName,
                        CString("@kepstr_CFileDialog_showPanelFailure_NoPanelProgram The file dialog cannot open: the "
                                "program \"%1\" that shows it is not installed. Install the package \"%2\" (on "
                                "Debian: sudo apt install %2) and try again."),
                        program, package)
            : makeError(nullptr, kCFileDialogSourcePath, __LINE__, entry.ownerName,
                        CString("@kepstr_CFileDialog_showPanelFailure_PanelProgramFailed The file dialog cannot open: "
                                "the program \"%1\" that shows it failed (%2). Reinstalling the package \"%3\" "
                                "may mend it."),
                        program, fromUtf8(failure.detail), package);
    // Over the window of the owner (or of the nearest view above it that names an error window).
    if (CObject* owner = entry.ownerRoot->findObject(entry.ownerName)) {
        CView::showErrorsNear(*owner, err, CString("File dialog unavailable"), true);
    } else {
        // The tree lives but the owner's name no longer leads to an object in it, so the reason
        // goes to the log only.
        logAndFree(err);
    }
}

// Brings the panel's full paths into the form sendResult expects. With multiple selection,
// "/d/x.txt" and "/d/y.txt" become "/d", "x.txt", "y.txt"; a single path of that kind still gives
// two items, folder and name. In the other cases the first path is passed on whole.
void CFileDialog::onPanelAnswer(std::int32_t id, const CFileDialogEntry& entry, const CStringList& paths)
{
    if (entry.host == nullptr || paths.isEmpty()) {
        sendResult(id, m_emptyList);
        return;
    }
    const CFileDialogRequest& r = entry.request;
    CStringList names;
    if (r.mode == CFileDialogRequest::kOpen && r.isMultiSelect) {
        // The folder of the first, then every name.
        for (std::int32_t i = 0; i < paths.count(); ++i) {
            CString folder;
            CString name;
            splitFilePath(*paths[i], folder, name);
            // The folder is taken from the first path alone, so the paths of one answer are
            // treated as lying in the same folder.
            if (i == 0) {
                names.add(folder);
            }
            names.add(name);
        }
    } else {
        names.add(*paths[0]);
    }
    sendResult(id, names);
}

void CFileDialog::sendResult(std::int32_t id, const CStringList& names)
{
    const CFileDialogEntry entry = findEntry(id);
    if (entry.host == nullptr) {
        return;
    }
    const CFileDialogRequest& r = entry.request;
    // An empty list, or an empty first item, skips the event and the remembering but still reaches
    // the closing at the end.
    if (!names.isEmpty() && !names[0]->isEmpty()) {
        CString path = *names[0];
        // Starts from the request's own arguments; a result value stored later under the same key
        // replaces the request's.
        CAttrMap args = r.resultParams;
        if (names.count() >= 2) {
            path.appendText("/");
            // k counts only the names kept, so the keys have no gaps: "/d", "x", "", "y" gives "0"
            // = "x", "1" = "y" and "count" = 2.
            std::int32_t k = 0;
            for (std::int32_t i = 1; i < names.count(); ++i) {
                CString name = *names[i];
                if (name.isEmpty()) {
                    continue;
                }
                addDefaultExtension(name, r.defaultExtension);
                setText(args, CString::initInt(k), name);
                ++k;
            }
            args.setInt("count", k);
        } else {
            CString name;
            // "/d/a.txt" splits into path "/d/" and name "a.txt"; the length slash + 1 keeps the
            // '/'. Without a '/' everything is the name and the path is empty. A folder panel
            // keeps its path whole and leaves the name empty.
            if (r.mode != CFileDialogRequest::kChooseFolder) {
                const int slash = path.findLast(CString("/"));
                if (slash < 0) {
                    name = path;
                    path = CString();
                } else {
                    name = CString::initSubstring(path, slash + 1, path.length() - slash - 1);
                    path = CString::initSubstring(path, 0, slash + 1);
                }
            }
            addDefaultExtension(name, r.defaultExtension);
            // Also with a single name, a request for multiple selection gets the numbered form, so
            // its owner reads "count" and "0" either way.
            if (r.isMultiSelect) {
                args.setInt("count", 1);
                setText(args, "0", name);
            } else {
                setText(args, "filename", name);
            }
        }
        setText(args, "path", path);

        // Stores the same path the event carries, as a string that open reads back with
        // readString. This comes before the event is posted, so the store already has the new
        // folder when the owner reacts.
        if (!r.defaultPathKey.isEmpty()) {
            CString key;
            if (CAppData* store = storeOfKey(r.defaultPathKey, key)) {
                CWriteSeqBuffer stream;
                if (CError* err = stream.writeString(path)) {
                    logErrors(err);
                    freeError(err);
                }
                CBuffer<std::uint8_t> bytes;
                stream.moveTo(bytes);
                store->save(key, bytes, this, kBlockIdData);
            }
        }
        if (CError* err = CNotifyServer::postEvent(entry.ownerBridgeId, entry.ownerName, r.resultEvent, args)) {
            logErrors(err);
            freeError(err);
        }
    }
    platform::MainLoop::instance().post([id] { instance().close(id); });
}

// May run for an id that is already gone, for example when the owner's window closed before the
// task posted by sendResult had its turn.
void CFileDialog::close(std::int32_t id)
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    m_entries.erase(id);
}

void CFileDialog::closeDialogsOf(const CObject& rootView)
{
    const CObject* root = rootView.getRoot();
    const CString& name = rootView.getFullName();
    std::vector<std::pair<platform::WindowBackend*, std::uint64_t>> panels;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        std::vector<std::int32_t> ids;
        for (const auto& node : m_entries) {
            const CFileDialogEntry& entry = node.value;
            // The root is compared as well as the name, since objects in two different trees can
            // have the same full name.
            if (entry.ownerRoot == root && CObject::isNameSelfOrDescendantOf(entry.ownerName, name)) {
                ids.push_back(node.key);
                // A panel id of 0 means that the panel has not been shown yet: erasing the entry
                // is enough, as the pending handleEvent then finds nothing to do.
                if (entry.host != nullptr && entry.panel != 0) {
                    panels.emplace_back(entry.host, entry.panel);
                }
            }
        }
        // Erased in a second pass, so that the map does not change while it is being walked. The
        // entries are gone before the panels close below, so an answer caused by the closing finds
        // no entry and sends no event.
        for (std::int32_t id : ids) {
            m_entries.erase(id);
        }
    }
    // Not under the lock: ending a panel's program may wait for it.
    for (const auto& [host, panel] : panels) {
        host->closeFilePanel(panel);
    }
}

} // namespace kep
