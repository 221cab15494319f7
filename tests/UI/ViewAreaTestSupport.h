#pragma once
// Small area trees for the layout pass: every area has a recording owner whose callbacks a test can
// script (change cells, destroy areas, fail).

#include "Core/CError.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// An owner that records what the layout pass hands it.
class RecordingOwner : public kep::CViewAreaUpdateHandler {
public:
    struct Update {
        kep::CRectD total;
        kep::CRectD clip;
    };

    kep::CError* handleViewAreaUpdate(const kep::CRectD& total, const kep::CRectD& clip) override
    {
        updates.push_back({total, clip});
        if (log != nullptr) {
            log->push_back(name + ".update");
        }
        return onUpdate ? onUpdate() : nullptr;
    }
    kep::CError* updateCompactSize() override
    {
        ++compactCalls;
        if (log != nullptr) {
            log->push_back(name + ".compact");
        }
        return onCompact ? onCompact() : nullptr;
    }

    std::string name;
    std::vector<Update> updates;
    int compactCalls = 0;
    std::vector<std::string>* log = nullptr; // shared call order, when set
    std::function<kep::CError*()> onUpdate;
    std::function<kep::CError*()> onCompact;
};

// A window: the root area (1000 x 1000 px unless a test sizes it) and areas made below it, each
// with its own owner. Areas are destroyed last-made first, the root last.
class AreaTree {
public:
    using A = kep::CViewArea;

    AreaTree()
    {
        rootOwner->name = "root";
        rootOwner->log = &calls;
        root = std::make_unique<A>(rootOwner.get(), nullptr, false);
        root->setWidth(1000.0);
        root->setHeight(1000.0);
    }
    ~AreaTree()
    {
        while (!nodes.empty()) {
            nodes.back().area.reset();
            nodes.pop_back();
        }
        root.reset();
    }
    AreaTree(const AreaTree&) = delete;
    AreaTree& operator=(const AreaTree&) = delete;

    // A new area under parent with a placement (0: none, so a test sets its cells itself).
    A& add(A& parent, std::int32_t placement, bool scrollable = false, const std::string& name = "")
    {
        Node node;
        node.owner = std::make_unique<RecordingOwner>();
        node.owner->name = name.empty() ? "area" + std::to_string(nodes.size()) : name;
        node.owner->log = &calls;
        node.area = std::make_unique<A>(node.owner.get(), &parent, scrollable);
        node.area->setPlacement(placement);
        nodes.push_back(std::move(node));
        return *nodes.back().area;
    }
    // The owner of an area made by add (or the root's).
    RecordingOwner& owner(const A& area)
    {
        return static_cast<RecordingOwner&>(*area.owner());
    }
    // Destroys an area made by add (it must have no children left).
    void destroy(const A& area)
    {
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            if (it->area.get() == &area) {
                it->area.reset();
                nodes.erase(it);
                return;
            }
        }
    }

    kep::CExprNetwork& net() { return *root->network(); }
    void set(A& area, A::Cell cell, double value) { net().setValue(area.cellIndex(cell), value); }
    void setBox(A& area, double x, double y, double w, double h)
    {
        set(area, A::clipX, x);
        set(area, A::clipY, y);
        set(area, A::clipWidth, w);
        set(area, A::clipHeight, h);
    }
    // Runs the pass; the test fails on an error.
    void layout()
    {
        kep::CErrorPtr err(root->processUpdates());
        EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    }
    // Drops the redraw list the renderer would take.
    void takeRedraws() { delete net().takeRedrawQueue(); }
    void clearRecords()
    {
        calls.clear();
        rootOwner->updates.clear();
        for (Node& n : nodes) {
            n.owner->updates.clear();
            n.owner->compactCalls = 0;
        }
    }

    std::vector<std::string> calls;
    std::unique_ptr<RecordingOwner> rootOwner = std::make_unique<RecordingOwner>();
    std::unique_ptr<A> root;

private:
    struct Node {
        std::unique_ptr<RecordingOwner> owner;
        std::unique_ptr<A> area;
    };
    std::vector<Node> nodes;
};

} // namespace glent::test
