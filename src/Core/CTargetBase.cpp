#include "Core/CTargetBase.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"

#include <cstdio>

namespace kep {

namespace {

// One log line of at most 1023 characters; texts with 32-bit characters keep the low 8 bits.
void printLine(const char* format, const CString& a = emptyString, const CString& b = emptyString)
{
    char line[1024];
    std::snprintf(line, sizeof line, format, CString::initNarrowCopy(a).data8(), CString::initNarrowCopy(b).data8());
    consolePrint(line, true);
}

// The full name under which an owner listens to the object at path. resolveFullName writes a
// missing object below a root as ".name" (a form for messages); the object would be named "name",
// and a listen under the dotted form would never hear it.
CString listenPathOf(const CObject* owner, const CString& path)
{
    if (path.isEmpty()) {
        return CString();
    }
    CString full = owner->resolveFullName(path);
    if (full.length() > 0 && full.charAt(0) == U'.') {
        full = CString::initSubstring(full, 1, -1);
    }
    return full;
}

void runAndLog(CObject* object, const CString& event)
{
    if (CError* err = object->runEvent(event)) {
        logErrors(err);
        freeError(err);
    }
}

} // namespace

CTargetBase::CTargetBase(const CTargetBase& other)
    : CCheckedObject(other),
      m_nameAttr(other.m_nameAttr),
      m_changeEvent(other.m_changeEvent),
      m_changeReceiver(other.m_changeReceiver),
      m_isLogMissing(other.m_isLogMissing),
      m_target(other.m_target),
      m_targetId(other.m_targetId),
      m_listenEvents(other.m_listenEvents),
      m_isViewAreaListened(other.m_isViewAreaListened),
      m_targetName(other.m_targetName),
      m_owner(other.m_owner)
{
}

CTargetBase::~CTargetBase()
{
    reset();
}

void CTargetBase::init(CObject* owner, const CString& path, const CString& changeEvent, CObject* receiver,
                       const CString& nameAttr)
{
    m_nameAttr = nameAttr;
    m_changeEvent = changeEvent;
    m_changeReceiver = receiver != nullptr ? receiver : owner;
    m_isLogMissing = false;
    m_target = nullptr;
    m_targetId = -1;
    m_targetName = path;
    m_owner = owner;

    const CString name = getTargetName();
    m_listenPath = listenPathOf(owner, name);
    if (!m_listenEvents.isEmpty()) {
        const CString lastPath = listenPathOf(owner, m_lastTargetName);
        for (const auto& entry : m_listenEvents) {
            if (!lastPath.isEmpty()) {
                owner->unlistenObject(lastPath, entry.key);
            }
            if (!name.isEmpty()) {
                owner->listenObject(m_listenPath, entry.key, entry.value);
            }
        }
    }
    m_lastTargetName = name;
    notifyChange();
}

void CTargetBase::listen(const CString& event, const CString& handler)
{
    m_listenEvents.findOrInsert(event)->value = handler;
    if (m_owner != nullptr) {
        const CString name = getTargetName();
        if (!name.isEmpty()) {
            m_listenPath = listenPathOf(m_owner, name);
            m_owner->listenObject(m_listenPath, event, handler);
        }
    }
    if (event.equals("view-area-update")) {
        m_isViewAreaListened = true;
    }
}

CString CTargetBase::getTargetName() const
{
    if (m_owner != nullptr && !m_nameAttr.isEmpty()) {
        return m_owner->getAttrString(m_nameAttr);
    }
    return m_targetName;
}

void CTargetBase::notifyChange()
{
    if (!m_changeEvent.isEmpty() && m_changeReceiver != nullptr) {
        runAndLog(m_changeReceiver, m_changeEvent);
    }
    if (m_isViewAreaListened && m_target != nullptr) {
        runAndLog(m_target, "request-view-area-updates");
    }
}

void CTargetBase::reset()
{
    if (!m_listenPath.isEmpty()) {
        if (m_owner != nullptr) {
            for (const auto& entry : m_listenEvents) {
                m_owner->unlistenObject(m_listenPath, entry.key);
            }
        }
        m_listenPath = CString();
    }
    m_nameAttr = CString();
    m_changeEvent = CString();
    m_changeReceiver = nullptr;
    m_isLogMissing = false;
    m_target = nullptr;
    m_targetId = -1;
    m_listenEvents.clear();
    m_isViewAreaListened = false;
    m_targetName = CString();
    m_owner = nullptr;
}

CObject* CTargetBase::resolveObject(CAcceptFn accept)
{
    if (m_owner == nullptr) {
        if (m_isLogMissing) {
            printLine("Target object not found: %s (attr: %s)", m_targetName, m_nameAttr);
        }
        return nullptr;
    }
    const CString name = getTargetName();
    CObject* found = name.isEmpty() ? nullptr : accept(m_owner->findObject(name));
    // Objects come from the pools, so an object made where a destroyed target was may get its
    // address; its id (never reused within a tree) tells them apart.
    const std::int32_t foundId = found != nullptr ? found->getId() : -1;
    if (found != m_target || foundId != m_targetId) {
        m_target = found;
        m_targetId = foundId;
        notifyChange();
    }
    // The change event may have reset the link.
    if (m_isLogMissing && m_target == nullptr && m_owner != nullptr) {
        printLine("Target object not found: %s (attr: %s)", getTargetName(), m_nameAttr);
        printLine("Owner: %s", m_owner->getFullName());
    }
    return m_target;
}

CObject* CTargetBase::getObject(CAcceptFn accept)
{
    if (CObject* target = resolveObject(accept)) {
        return target;
    }
    printLine("NULL pointer usage detected!");
    if (m_owner != nullptr) {
        printLine("Owner: %s", m_owner->getFullName());
    }
    printLine("ObjectName: %s", getTargetName());
    return nullptr;
}

} // namespace kep
