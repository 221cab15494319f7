/*
 * Turns the attributes of one link definition into checked fields. init first makes sure that both
 * end texts are there, then passes each to readEnd, which uses splitEnd to part name from port and
 * judges the result. The state attributes come last, with a looser rule for the bypass list, whose
 * unreadable entries are skipped. A failure returns at once, so the fields read after it keep
 * their earlier values.
 */
#include "Audio/CAudioProcessLinkDef.h"

namespace kep {

namespace {

constexpr const char* kCAudioProcessLinkDefSourcePath = "Audio/CAudioProcessLinkDef";

// Splits "name/port" at its first "/": without one the port is 0; a port text that does not parse
// gives -1.
void splitEnd(const CString& text, CString& name, std::int32_t& port)
{
    for (int i = 0; i < text.length(); ++i) {
        if (text.charAt(i) == U'/') {
            // For "osc/2" the slash is at 3, so the name is "osc" and the port text is 5 - 3 - 1 =
            // 1 character long. Later slashes stay in the port text.
            name = CString::initSubstring(text, 0, i);
            port = CString::initSubstring(text, i + 1, text.length() - i - 1).toInt(-1);
            return;
        }
    }
    name = text;
    port = 0;
}

bool isBlank(char32_t c) noexcept
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

} // namespace

CError* CAudioProcessLinkDef::readEnd(const CString& text, CString& name, std::int32_t& port, const char* portError,
                                      const char* nameError) const
{
    splitEnd(text, name, port);
    // The port is tested first, so a text wrong in both parts is reported for its port. A plain
    // "osc" passes with port 0, while "/2" gets past this test and fails on its empty name.
    if (port < 0) {
        return makeError(nullptr, kCAudioProcessLinkDefSourcePath, __LINE__, getFullName(), CString(portError), text);
    }
    if (name.isEmpty()) {
        return makeError(nullptr, kCAudioProcessLinkDefSourcePath, __LINE__, getFullName(), CString(nameError), text);
    }
    return nullptr;
}

CError* CAudioProcessLinkDef::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioProcessLinkDefSourcePath, __LINE__, getFullName());
    }
    const CString src = getAttrString("src");
    if (src.isEmpty()) {
        return makeError(nullptr, kCAudioProcessLinkDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    }
    const CString dst = getAttrString("dst");
    if (dst.isEmpty()) {
        return makeError(nullptr, kCAudioProcessLinkDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");
    }
    if (CError* err = readEnd(src, m_sourceName, m_sourcePort,
                              "@kepstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute "
                              "value '%1' specified.",
                              "@kepstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute "
                              "value '%1' specified.")) {
        return err;
    }
    if (CError* err = readEnd(dst, m_destinationName, m_destinationPort,
                              "@kepstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute "
                              "value '%1' specified.",
                              "@kepstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute "
                              "value '%1' specified.")) {
        return err;
    }
    const CString state = getAttrString("state-id");
    m_stateId = state.toInt(-1);
    // A text that toInt cannot read takes the fallback -1, the value for no state group, so only
    // numbers from -2 down fail here.
    if (m_stateId < -1) {
        return makeError(nullptr, kCAudioProcessLinkDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.", state);
    }
    const CString ids = getAttrString("bypass-state-id");
    m_bypassStateIds.clear();
    // A pass skips blanks and then takes one word, so i always moves on, and trailing blanks end
    // the loop without a word. "3 x 7" gives 3 and 7; repeated ids are kept as often as they are
    // written.
    for (int i = 0; i < ids.length();) {
        while (i < ids.length() && isBlank(ids.charAt(i))) {
            ++i;
        }
        const int start = i;
        while (i < ids.length() && !isBlank(ids.charAt(i))) {
            ++i;
        }
        if (i > start) {
            bool ok = true;
            const std::int32_t id = CString::initSubstring(ids, start, i - start).toInt(-1, &ok);
            if (ok && id >= 0) {
                m_bypassStateIds.add(id);
            }
        }
    }
    return nullptr;
}

} // namespace kep
