// The rebalancing of the map's standard red-black tree, shared by every key and value type: it
// works on the links and colours alone. Null children stand for the black leaves.
//
// Erasure moves nodes, never keys or values: a node with two children first trades places (and
// colours) with its in-order successor, so every other node keeps its address and content.

#include "Core/CMap.h"

#include <utility>

namespace kep {

namespace {

bool isRed(const CMapNodeBase* node) noexcept
{
    return node != nullptr && node->colour == kMapRed;
}

// Makes child take old's place below old's parent (or as the root).
void replaceChild(CMapHeader& map, CMapNodeBase* old, CMapNodeBase* child) noexcept
{
    CMapNodeBase* parent = old->parent;
    if (parent == nullptr) {
        map.root = child;
    } else if (parent->left == old) {
        parent->left = child;
    } else {
        parent->right = child;
    }
}

using Link = CMapNodeBase* CMapNodeBase::*;

// Rotates at node: its child on the Up side takes its place and node becomes that child's child on
// the Down side. rotate<left, right> is the left rotation.
template <Link Down, Link Up>
void rotate(CMapHeader& map, CMapNodeBase* node) noexcept
{
    CMapNodeBase* up = node->*Up;
    node->*Up = up->*Down;
    if (up->*Down != nullptr) {
        (up->*Down)->parent = node;
    }
    up->parent = node->parent;
    replaceChild(map, node, up);
    up->*Down = node;
    node->parent = up;
}

void rotateLeft(CMapHeader& map, CMapNodeBase* node) noexcept
{
    rotate<&CMapNodeBase::left, &CMapNodeBase::right>(map, node);
}

void rotateRight(CMapHeader& map, CMapNodeBase* node) noexcept
{
    rotate<&CMapNodeBase::right, &CMapNodeBase::left>(map, node);
}

// The last node of a subtree on one side (null for null).
template <Link Side>
CMapNodeBase* outermost(CMapNodeBase* node) noexcept
{
    if (node != nullptr) {
        while (node->*Side != nullptr) {
            node = node->*Side;
        }
    }
    return node;
}

// The neighbour of node in the Forward direction of the in-order walk.
template <Link Forward, Link Backward>
CMapNodeBase* neighbour(CMapNodeBase* node) noexcept
{
    if (node->*Forward != nullptr) {
        return outermost<Backward>(node->*Forward);
    }
    CMapNodeBase* parent = node->parent;
    while (parent != nullptr && parent->*Forward == node) {
        node = parent;
        parent = node->parent;
    }
    return parent;
}

// Rotates at node, moving it down towards one side: towards the left is a left rotation.
void rotateTowards(CMapHeader& map, CMapNodeBase* node, bool towardsLeft) noexcept
{
    if (towardsLeft) {
        rotateLeft(map, node);
    } else {
        rotateRight(map, node);
    }
}

// Exchanges the places of z and its in-order successor y (the leftmost node of z's right subtree,
// which has no left child): links of parents, children and the root. Afterwards z has no left
// child.
void swapWithSuccessor(CMapHeader& map, CMapNodeBase* z, CMapNodeBase* y) noexcept
{
    CMapNodeBase* zParent = z->parent;
    CMapNodeBase* zLeft = z->left;
    CMapNodeBase* zRight = z->right;
    CMapNodeBase* yParent = y->parent;
    CMapNodeBase* yRight = y->right;

    // y takes z's place.
    replaceChild(map, z, y);
    y->parent = zParent;
    y->left = zLeft;
    zLeft->parent = y;
    if (zRight == y) {
        y->right = z;
        z->parent = y;
    } else {
        y->right = zRight;
        zRight->parent = y;
        yParent->left = z; // y, a leftmost node, was a left child
        z->parent = yParent;
    }
    // z takes y's place.
    z->left = nullptr;
    z->right = yRight;
    if (yRight != nullptr) {
        yRight->parent = z;
    }
}

} // namespace

void rbInsertFixup(CMapHeader& map, CMapNodeBase* node, CMapNodeBase* parent) noexcept
{
    while (parent->colour == kMapRed) {
        // A red parent is never the root, so the grandparent exists.
        CMapNodeBase* grand = parent->parent;
        const bool parentIsLeft = grand->left == parent;
        CMapNodeBase* uncle = parentIsLeft ? grand->right : grand->left;
        if (isRed(uncle)) {
            parent->colour = kMapBlack;
            uncle->colour = kMapBlack;
            if (grand->parent == nullptr) {
                return; // the root stays black
            }
            grand->colour = kMapRed;
            node = grand;
            parent = grand->parent;
            continue;
        }
        // An inner grandchild first moves to its parent's place.
        if (parentIsLeft && node == parent->right) {
            rotateLeft(map, parent);
            node = parent;
            parent = node->parent;
        } else if (!parentIsLeft && node == parent->left) {
            rotateRight(map, parent);
            node = parent;
            parent = node->parent;
        }
        parent->colour = kMapBlack;
        grand->colour = kMapRed;
        rotateTowards(map, grand, !parentIsLeft);
        return;
    }
}

void rbRemoveNode(CMapHeader& map, CMapNodeBase* z) noexcept
{
    if (z->left != nullptr && z->right != nullptr) {
        CMapNodeBase* y = mapLeftmost(z->right);
        std::swap(z->colour, y->colour);
        swapWithSuccessor(map, z, y);
    }
    CMapNodeBase* child = z->right != nullptr ? z->right : z->left;
    if (z->colour == kMapBlack) {
        // Rebalance while z is still linked, z standing for the place that loses a black node.
        z->colour = child != nullptr ? child->colour : kMapBlack;
        rbRemoveFixup(map, z);
    }
    if (child != nullptr) {
        child->parent = z->parent;
    }
    replaceChild(map, z, child);
    if (z->parent == nullptr && child != nullptr) {
        child->colour = kMapBlack;
    }
}

void rbRemoveFixup(CMapHeader& map, CMapNodeBase* x) noexcept
{
    for (;;) {
        CMapNodeBase* parent = x->parent;
        if (parent == nullptr) {
            return;
        }
        const bool xIsLeft = parent->left == x;
        // x's side is one black short, so its sibling subtree holds a black node: s exists.
        CMapNodeBase* s = xIsLeft ? parent->right : parent->left;
        if (s->colour == kMapRed) {
            s->colour = kMapBlack;
            parent->colour = kMapRed;
            rotateTowards(map, parent, xIsLeft);
            s = xIsLeft ? parent->right : parent->left;
        }
        CMapNodeBase* near = xIsLeft ? s->left : s->right;
        CMapNodeBase* far = xIsLeft ? s->right : s->left;
        if (!isRed(near) && !isRed(far)) {
            s->colour = kMapRed;
            if (parent->colour == kMapRed) {
                parent->colour = kMapBlack;
                return;
            }
            x = parent;
            continue;
        }
        if (!isRed(far)) {
            near->colour = kMapBlack;
            s->colour = kMapRed;
            rotateTowards(map, s, !xIsLeft);
            s = xIsLeft ? parent->right : parent->left;
            far = xIsLeft ? s->right : s->left;
        }
        s->colour = parent->colour;
        parent->colour = kMapBlack;
        far->colour = kMapBlack;
        rotateTowards(map, parent, xIsLeft);
        return;
    }
}

CMapNodeBase* mapLeftmost(CMapNodeBase* node) noexcept
{
    return outermost<&CMapNodeBase::left>(node);
}

CMapNodeBase* mapRightmost(CMapNodeBase* node) noexcept
{
    return outermost<&CMapNodeBase::right>(node);
}

CMapNodeBase* mapNext(CMapNodeBase* node) noexcept
{
    return neighbour<&CMapNodeBase::right, &CMapNodeBase::left>(node);
}

CMapNodeBase* mapPrev(CMapNodeBase* node) noexcept
{
    return neighbour<&CMapNodeBase::left, &CMapNodeBase::right>(node);
}

} // namespace kep
