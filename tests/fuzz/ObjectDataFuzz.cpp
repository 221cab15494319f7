// Compiled object data from outside, through the whole loader: the input is loaded in place (as an
// embedded resource) and from a copy (a file), into two trees that must come out identical, failed
// branches and all; then objects are made from the templates found, which replays their bytes.
// Nothing may crash, hang or read outside the data.

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CResourceReader.h"
#include "Core/CTemplateData.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kep;

// A class with a setter that refuses "true", so that data can make a branch fail.
class CFuzzFailing : public CObject {
public:
    static void describeClass(CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addAttr<&CFuzzFailing::attrFail>("fail");
    }

protected:
    virtual CError* attrFail(const CAttrValue& value)
    {
        return value.getBool() ? makeError(nullptr, "Fuzz/CFuzzFailing", 1, getFullName(), "Refused.") : nullptr;
    }
};

std::string narrow(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
        const char32_t c = s.charAt(i);
        if (c < 256) {
            out.push_back(static_cast<char>(c));
        } else {
            out.append("<").append(std::to_string(static_cast<std::uint32_t>(c))).append(">");
        }
    }
    return out;
}

void dump(const CObject* o, std::string& out)
{
    out += narrow(o->getFullName()) + " [" + narrow(o->getTag()) + "] " + std::to_string(o->getInitState()) + " {";
    for (const auto& entry : o->attributes()) {
        out += narrow(entry.key) + "=" + narrow(entry.value.getString()) + ";";
    }
    out += "}";
    if (const CTemplateData* data = o->getTemplateData()) {
        out += " template " + narrow(data->baseTag) + " ";
        out.append(reinterpret_cast<const char*>(data->templateBytes), static_cast<std::size_t>(data->templateSize));
    }
    out += "\n";
    for (const CObject* child : o->getChildren()) {
        dump(child, out);
    }
}

std::string dump(const CObject* o)
{
    std::string out;
    dump(o, out);
    return out;
}

void collectTemplates(CObject* o, std::vector<CObject*>& found)
{
    if (o->getTemplateData() != nullptr) {
        found.push_back(o);
    }
    for (CObject* child : o->getChildren()) {
        collectTemplates(child, found);
    }
}

// Makes objects from the templates of the tree (and from templates those objects hold), as code
// does while the program runs.
void instantiateTemplates(CObject* root)
{
    int budget = 24;
    for (int round = 0; round < 3 && budget > 0; ++round) {
        std::vector<CObject*> templates;
        collectTemplates(root, templates);
        for (CObject* tmpl : templates) {
            if (budget-- <= 0) {
                break;
            }
            CObject* parent = tmpl->getParent();
            CObject* child = nullptr;
            if (CError* err = parent->addChild(child, tmpl->getName(), "fuzz-instance", true)) {
                freeError(err);
                continue; // a child left attached by a failing hook goes with the tree
            }
            CError* err = child->init();
            if (err == nullptr) {
                err = child->initTemplateChilds();
            }
            if (err == nullptr) {
                err = child->initChilds();
            }
            if (err != nullptr) {
                freeError(err);
                child->destroy();
            }
        }
    }
}

CObject* newRoot()
{
    CObject* root = new CObject();
    root->initAsRoot(new CObjectEventRegistry());
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65536) {
        return 0;
    }
    // The copy is read from an in-memory file under an absolute path.
    struct MemoryFile {
        int fd = -1;
        std::string path;
    };
    static const MemoryFile file = [] {
        CObjectClassInfo::initPlain();
        static const CreatorEntry table[] = {
            {"core:object", &createObject<CObject>, &describeObject},
            {"fuzz:failing", &createObject<CFuzzFailing>, &CFuzzFailing::describeClass},
            {"", nullptr, nullptr},
        };
        freeError(CObjectClassInfo::registerCreators(table));
        MemoryFile made;
        made.fd = memfd_create("object-data", 0);
        if (made.fd < 0) {
            std::abort();
        }
        made.path = "/proc/self/fd/" + std::to_string(made.fd);
        return made;
    }();
    if (ftruncate(file.fd, 0) != 0 || (size > 0 && pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }

    // The embedded blob: a 32-bit count, then exactly the input, so that a read past its end is
    // caught by AddressSanitizer.
    std::vector<std::uint8_t> blob(4 + size);
    for (int i = 0; i < 4; ++i) {
        blob[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    if (size > 0) {
        std::memcpy(blob.data() + 4, data, size);
    }
    const CResourceTableEntry resources[] = {{blob.data(), "Fuzz.xml"}, {nullptr, ""}};
    CResourceReader::registerResources(resources);

    CObject* shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::setSharedRoot(shared);
    CObject* inPlace = newRoot();
    CObject* copied = newRoot();
    CError* inPlaceError = inPlace->loadXMLData("Fuzz.xml", true);
    CError* copiedError = copied->loadXMLData(file.path.c_str(), true);
    if ((inPlaceError == nullptr) != (copiedError == nullptr) || dump(inPlace) != dump(copied)) {
        std::abort();
    }
    freeError(inPlaceError);
    freeError(copiedError);
    copied->destroy();

    instantiateTemplates(inPlace);
    inPlace->destroy();
    CObject::setSharedRoot(nullptr);
    shared->destroy();
    CResourceReader::clearResources();
    return 0;
}
