/*
 * Runs the life of a VST3 editor view, from the host's attach through size changes to removal.
 * Attaching builds in layers: run loop, window back-end, wake-ups, UI root, then the loaded
 * interface and its renderer, and a failure after the base view has attached unwinds through the
 * same teardown that removal uses. Entry points that touch the instance or the UI first take a
 * gate call and give up if it is refused. Size requests from the content and from the wrapper meet
 * in one function that asks the host's frame, while sizes coming from the host go the other way,
 * with a flag keeping the two directions apart.
 */
#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CHostRunLoopVST3.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "Core/RoundHalfAway.h"
#include "Platform/MainLoop.h"
#include "UI/CWindowBackendLink.h"
#include "UI/CWindowRenderer.h"

#include <cmath>
#include <cstring>

namespace kep {

using namespace Steinberg;

namespace {

void logLine(const std::string& text)
{
    consolePrint(("CAudioWrapperVST3Editor: " + text).c_str(), true);
}

// A failing setter is logged and dropped: the editor opens without that fact.
void logged(CError* err)
{
    // A null error means the setter succeeded; otherwise the error is ours to free once it is
    // logged.
    if (err != nullptr) {
        logErrors(err);
        freeError(err);
    }
}

} // namespace

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper, ViewRect* rect)
    : EditorView(wrapper, rect), m_wrapper(wrapper), m_instanceRoot(wrapper->getRoot()),
      m_displayScale(wrapper->getUIScale())
{
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor()
{
    // Held in a local so that the gate counts this thread as inside until the destructor body
    // ends.
    const CProcessCallGate::CHostCall call = hostCall();
    if (call) {
        // After a normal removal this finds nothing left to undo, since each step of the teardown
        // tests its own state first.
        tearDown();
        return;
    }
    // After the module's teardown the UI tree and the back-end are built on shared objects it
    // freed: they are left as they are. Only the host's loop lets go of the handlers.
    if (m_runLoop) {
        m_runLoop->removeAll();
    }
    m_uiRoot = nullptr;
    m_renderer = nullptr;
    // Giving up ownership keeps the member's own destruction from deleting the back-end.
    static_cast<void>(m_backend.release());
}

CProcessCallGate::CHostCall CAudioWrapperVST3Editor::hostCall() const noexcept
{
    // Callers keep the result in a local for the rest of the method and test it before they touch
    // the wrapper or the UI.
    return CProcessCallGate::CHostCall(m_wrapper->processGate(), CProcessCallGate::CHostCall::Needs::Module);
}

tresult CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type)
{
    return type != nullptr && platform::PlatformTypes::isSupported(type) ? kResultTrue : kResultFalse;
}

Linux::IRunLoop* CAudioWrapperVST3Editor::findRunLoop() const
{
    if (IPlugFrame* frame = getFrame()) {
        Linux::IRunLoop* loop = nullptr;
        if (frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) == kResultOk &&
            loop != nullptr) {
            loop->release(); // the frame keeps it while the view is attached
            return loop;
        }
    }
    return m_wrapper->getHostRunLoop();
}

tresult CAudioWrapperVST3Editor::attached(void* parent, FIDString type)
{
    const CProcessCallGate::CHostCall call = hostCall();
    // The UI root shows an attachment made here, isAttached one recorded by the base view; either
    // one refuses a second parent.
    if (!call || m_uiRoot != nullptr || isAttached()) {
        return kResultFalse;
    }
    if (isPlatformTypeSupported(type) != kResultTrue) {
        return kResultFalse;
    }
    if (parent == nullptr) {
        return kInvalidArgument;
    }
    // Looked up before the base view attaches, so a host without a loop leaves nothing to undo.
    Linux::IRunLoop* loop = findRunLoop();
    if (loop == nullptr) {
        logLine("the host offers no run loop; the editor cannot open");
        return kResultFalse;
    }
    // From here on the base view counts as attached, so later failures must leave through
    // failAttach, which also calls the base's removed.
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk) {
        return result;
    }
    m_type = type;
    // Must exist before the back-end opens, because the request hands over a plain pointer to it.
    m_runLoop = std::make_unique<CHostRunLoopVST3>(loop, &m_wrapper->processGate());

    platform::EmbedRequest request;
    request.type = type;
    request.parent = parent;
    request.runLoop = m_runLoop.get();
    request.contentResized = [this](platform::Size size) { onContentResized(size); };
    request.afterTurn = [this] { m_wrapper->deliverHostNotices(); };
    std::string error;
    m_backend = platform::PlatformTypes::open(request, error);
    if (!m_backend) {
        // Copied out now, because failAttach destroys the run loop that holds it.
        const std::string refusal = m_runLoop->lastRefusal();
        return failAttach("the window back-end did not open: " + error + (refusal.empty() ? "" : " (" + refusal + ")"));
    }
    // A back-end that turns the main loop itself wakes only when there is work and delivers the
    // notices after each turn; another one is turned by a timer of the editor's, which delivers
    // them too.
    if (!m_backend->turnsMainLoop()) {
        // The timer captures the wrapper alone, so its handler does not depend on the editor's
        // members.
        CAudioWrapperVST3* wrapper = m_wrapper;
        if (m_runLoop->addTimer(kPumpPeriodMs, [wrapper] {
                platform::MainLoop::instance().pump();
                wrapper->deliverHostNotices();
            }) == 0) {
            return failAttach("the host refused the editor's timer");
        }
    }
    // What the instance owes the host wakes this loop by itself, when the host's own loop (if it
    // gave one) is not this one.
    if (!m_wrapper->watchNoticesOn(*m_runLoop, loop)) {
        return failAttach("the host refused the editor's wake-up");
    }
    // Set only once the watch is in place, so that teardown ends a watch only if this editor
    // started one.
    m_usesEditorLoop = true;

    CObject* root = nullptr;
    if (CError* err = CApplication::initRootObject(root, CString())) {
        reportFatalError(err);
        // The error has been reported already; the empty line keeps failAttach from logging a
        // second time.
        return failAttach("");
    }
    m_uiRoot = root;
    // The attributes go in before the XML is loaded, so the interface data can read them while it
    // is being built.
    setRootAttributes(parent);
    if (CError* err = m_uiRoot->loadXMLData(CString("UserInterface.xml"), true)) {
        reportFatalError(err);
        return failAttach("");
    }
    // The cast gives null both when nothing is found at the path and when the object there is of
    // another type, so one test covers both.
    m_renderer = dynamic_cast<CWindowRenderer*>(m_uiRoot->findObject(CString(kRendererPath)));
    if (m_renderer == nullptr) {
        return failAttach(std::string("no window renderer at ") + kRendererPath);
    }
    return kResultTrue;
}

void CAudioWrapperVST3Editor::setRootAttributes(void* parent)
{
    logged(m_uiRoot->setAttrInt(CString("IsVST3"), 1, true));
    // The address of the field is passed, not its value, so the UI root must be destroyed while
    // this editor still exists.
    logged(m_uiRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &m_instanceRoot, true));
    logged(m_uiRoot->setAttrPointer(CString(CWindowBackendLink::kAttrParentWindow), parent, true));
    logged(m_uiRoot->setAttrDouble(CString("VisualScale"), m_displayScale, true));
    logged(m_uiRoot->setAttributeLiteral(CString("plugin-tech"), CString(kPluginTech), true));
    // Every window of the tree draws through the back-end of the host's platform type.
    logged(m_uiRoot->setAttrPointer(CString(CWindowBackendLink::kAttrBackend), m_backend.get(), true));
}

tresult CAudioWrapperVST3Editor::failAttach(const std::string& line)
{
    if (!line.empty()) {
        logLine(line);
    }
    tearDown();
    EditorView::removed();
    return kResultFalse;
}

// Works from any stage of a partial attach and may be called twice, because it tests or clears
// each piece separately.
void CAudioWrapperVST3Editor::tearDown()
{
    if (m_runLoop) {
        m_runLoop->removeAll();
    }
    if (m_usesEditorLoop) {
        m_usesEditorLoop = false;
        m_wrapper->unwatchNotices();
    }
    m_renderer = nullptr;
    if (m_uiRoot != nullptr) {
        // The member is cleared before the tree is destroyed, so a resize report arriving during
        // destruction finds no root and askFrame turns it down.
        CObject* root = m_uiRoot;
        m_uiRoot = nullptr;
        root->destroy();
    }
    // The back-end goes after the tree, whose root holds a plain pointer to it, and before the run
    // loop it was opened with.
    m_backend.reset();
    m_runLoop.reset();
    m_type.clear();
}

tresult CAudioWrapperVST3Editor::removed()
{
    const CProcessCallGate::CHostCall call = hostCall();
    if (!call) {
        return kResultFalse;
    }
    tearDown();
    return EditorView::removed();
}

tresult CAudioWrapperVST3Editor::onWheel(float distance)
{
    const CProcessCallGate::CHostCall call = hostCall();
    if (!call) {
        return kResultFalse;
    }
    if (m_type != platform::PlatformTypes::kHeadlessParent) {
        return kResultFalse;
    }
    if (m_renderer != nullptr) {
        // Only a negative distance passes true; a distance of 0 counts as the other direction.
        m_renderer->runMouseWheel(distance < 0);
    }
    return kResultTrue;
}

tresult CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    const CProcessCallGate::CHostCall call = hostCall();
    if (!call || newSize->getWidth() < 1 || newSize->getHeight() < 1) {
        return kResultFalse;
    }
    // Storing the size or resizing the view below may report a size back; while the flag is set,
    // askFrame refuses such requests.
    m_inOnSize = true;
    m_wrapper->setEditorSize(newSize->getWidth(), newSize->getHeight());
    const tresult result = EditorView::onSize(newSize);
    // A fixed-size editor keeps its content at the editor size whatever the host's window does.
    if (m_wrapper->usesWindowResizing() && m_backend && m_renderer != nullptr &&
        m_renderer->getContentView() != 0) {
        const platform::ViewId view = m_renderer->getContentView();
        // A scale that is zero or negative falls back to 1, which also keeps the division below
        // defined.
        const double scale = m_backend->backingScale(view) > 0 ? m_backend->backingScale(view) : 1.0;
        // The host's size is divided by the backing scale: a width of 800 at scale 2 gives the
        // view 400.
        m_backend->setViewSize(view, platform::Size{newSize->getWidth() / scale, newSize->getHeight() / scale});
    }
    m_inOnSize = false;
    return result;
}

tresult CAudioWrapperVST3Editor::canResize()
{
    const CProcessCallGate::CHostCall call = hostCall();
    return call && m_wrapper->usesWindowResizing() ? kResultTrue : kResultFalse;
}

tresult CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* rect)
{
    if (rect == nullptr) {
        return kInvalidArgument;
    }
    const CProcessCallGate::CHostCall call = hostCall();
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    // The gate is tested first, so the wrapper is not asked once the call has been refused.
    if (!call || !m_wrapper->getMinEditorSize(minWidth, minHeight)) {
        return kResultFalse;
    }
    // Growth moves the right and bottom edges and keeps the origin: with left 10, width 300 and a
    // minimum of 400, right becomes 410.
    if (rect->getWidth() < minWidth) {
        rect->right = rect->left + minWidth;
    }
    if (rect->getHeight() < minHeight) {
        rect->bottom = rect->top + minHeight;
    }
    return kResultTrue;
}

tresult CAudioWrapperVST3Editor::setContentScaleFactor(ScaleFactor /*factor*/)
{
    return kResultFalse;
}

bool CAudioWrapperVST3Editor::requestResize()
{
    // The view keeps its top left corner; only the extent follows the wrapper's editor size.
    const ViewRect& r = getRect();
    return askFrame(ViewRect(r.left, r.top, r.left + m_wrapper->getEditorWidth(), r.top + m_wrapper->getEditorHeight()));
}

void CAudioWrapperVST3Editor::onContentResized(platform::Size size)
{
    const ViewRect& r = getRect();
    const int32 width = roundToInt32(size.width);
    const int32 height = roundToInt32(size.height);
    askFrame(ViewRect(r.left, r.top, r.left + width, r.top + height));
}

bool CAudioWrapperVST3Editor::askFrame(ViewRect rect)
{
    // Without a UI root the editor is not attached or is being torn down, and inside onSize the
    // host is already resizing; neither may reach the frame.
    if (m_uiRoot == nullptr || m_inOnSize || getFrame() == nullptr || rect.getWidth() < 1 || rect.getHeight() < 1) {
        return false;
    }
    const ViewRect& now = getRect();
    // An unchanged size counts as granted without asking the host, which stops a size the host has
    // just set from being requested again.
    if (rect.getWidth() == now.getWidth() && rect.getHeight() == now.getHeight()) {
        return true;
    }
    // The frame gets the address of a local copy, so whatever it writes there leaves the view's
    // own rectangle alone.
    return getFrame()->resizeView(this, &rect) == kResultTrue;
}

tresult CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, IPlugView::iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    // The class has two interface bases, so the cast must select the matching one: the pointers to
    // them differ. The reference is added before the pointer is handed out.
    if (iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        return kResultOk;
    }
    return EditorView::queryInterface(iid, obj);
}

} // namespace kep
