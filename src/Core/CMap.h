#pragma once
// The framework's ordered map: a red-black tree whose nodes are pool blocks, with an integer colour
// field. A node keeps its address from insertion until its own erasure: rebalancing relinks nodes
// and never moves a key or value into another node, so pointers to nodes and values stay valid
// while other entries come and go.
//
// Keys are ordered by CMapKeyOrder<K> (or the Order argument): compare(nodeKey, key) gives a
// negative number when the node's key is smaller, 0 when equal, positive when greater. Integers
// compare by value, pointers by address (unsigned), doubles numerically, where a NaN never equals
// a key and goes right at every node. Another key type supplies its order by specialising
// CMapKeyOrder; overloads of compare for other argument types allow lookups by those types
// (find, findOrInsert and erase are templates over the looked-up key, and findOrInsert constructs
// a new node's key from it).
//
// Values are default-constructed (plain numbers and pointers are zero) and destroyed before their
// key. A map owning objects holds std::unique_ptr values of pooled classes, whose delete returns
// the object to the pools. No map takes a lock; shared maps are guarded by their owner.

#include "Core/CMemPool.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace kep {

inline constexpr std::int32_t kMapBlack = 0;
inline constexpr std::int32_t kMapRed = 1;

// The links of a node; the rebalancing routines work on these alone.
struct CMapNodeBase {
    CMapNodeBase* left = nullptr;   // subtree of smaller keys
    CMapNodeBase* right = nullptr;  // subtree of greater keys
    CMapNodeBase* parent = nullptr; // null for the root
    std::int32_t colour = kMapBlack; // kMapRed or kMapBlack
};

// The map's header.
struct CMapHeader {
    CMapNodeBase* root = nullptr; // null for an empty map
    std::int32_t count = 0;       // number of entries
};

// Rebalancing after a red node was linked below parent.
void rbInsertFixup(CMapHeader& map, CMapNodeBase* node, CMapNodeBase* parent) noexcept;
// Unlinks a node of the map and rebalances; the node is neither freed nor counted out.
void rbRemoveNode(CMapHeader& map, CMapNodeBase* node) noexcept;
// The rebalancing step of rbRemoveNode: node stands for the place that is about to lose a black.
void rbRemoveFixup(CMapHeader& map, CMapNodeBase* node) noexcept;

// In-order walk helpers: the leftmost and rightmost node of a subtree (null for null), and the
// next and previous node in key order (null past either end).
CMapNodeBase* mapLeftmost(CMapNodeBase* node) noexcept;
CMapNodeBase* mapRightmost(CMapNodeBase* node) noexcept;
CMapNodeBase* mapNext(CMapNodeBase* node) noexcept;
CMapNodeBase* mapPrev(CMapNodeBase* node) noexcept;

// The key orders of the plain key types; other key types specialise this template.
template <typename K>
struct CMapKeyOrder {
    static int compare(const K& nodeKey, const K& key) noexcept
    {
        if constexpr (std::is_pointer_v<K>) {
            const auto a = reinterpret_cast<std::uintptr_t>(nodeKey);
            const auto b = reinterpret_cast<std::uintptr_t>(key);
            return a < b ? -1 : (a > b ? 1 : 0);
        } else if constexpr (std::is_floating_point_v<K>) {
            // A NaN on either side is neither equal nor greater: it goes right.
            return nodeKey == key ? 0 : (nodeKey > key ? 1 : -1);
        } else {
            static_assert(std::is_integral_v<K> || std::is_enum_v<K>,
                          "specialise CMapKeyOrder for this key type");
            return nodeKey < key ? -1 : (key < nodeKey ? 1 : 0);
        }
    }
};

template <typename K, typename V>
struct CMapNode : CMapNodeBase {
    template <typename Q>
    CMapNode(CMapNodeBase* parentNode, std::int32_t nodeColour, const Q& newKey) : key(newKey), value()
    {
        parent = parentNode;
        colour = nodeColour;
    }

    CMapNode(CMapNodeBase* parentNode, const CMapNode& source) : key(source.key), value(source.value)
    {
        parent = parentNode;
        colour = source.colour;
    }

    CMapNode* leftNode() const noexcept { return static_cast<CMapNode*>(left); }
    CMapNode* rightNode() const noexcept { return static_cast<CMapNode*>(right); }
    CMapNode* parentNode() const noexcept { return static_cast<CMapNode*>(parent); }

    const K key;
    V value;
};

template <typename K, typename V, typename Order = CMapKeyOrder<K>>
class CMap {
public:
    using Node = CMapNode<K, V>;

    CMap() noexcept = default;

    // A deep copy with the source's shape and colours.
    CMap(const CMap& other)
    {
        header_.root = copyTree(other.rootNode(), nullptr);
        header_.count = other.header_.count;
    }

    // Takes over other's nodes (their addresses stay); other is left empty.
    CMap(CMap&& other) noexcept : header_(other.header_) { other.header_ = CMapHeader{}; }

    CMap& operator=(const CMap& other)
    {
        if (this != &other) {
            CMap copy(other);
            swap(copy);
        }
        return *this;
    }

    CMap& operator=(CMap&& other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }

    ~CMap() { clear(); }

    void swap(CMap& other) noexcept { std::swap(header_, other.header_); }

    std::int32_t count() const noexcept { return header_.count; }
    bool isEmpty() const noexcept { return header_.count == 0; }
    Node* rootNode() const noexcept { return static_cast<Node*>(header_.root); }

    // The node of key, or null.
    template <typename Q>
    Node* find(const Q& key) const
    {
        Node* node = rootNode();
        while (node != nullptr) {
            const int c = Order::compare(node->key, key);
            if (c == 0) {
                return node;
            }
            node = c > 0 ? node->leftNode() : node->rightNode();
        }
        return nullptr;
    }

    // The first node whose key is greater than key, or null. Walking with it (rather than with
    // next) survives the erasure of the node just visited.
    template <typename Q>
    Node* firstAfter(const Q& key) const
    {
        Node* node = rootNode();
        Node* best = nullptr;
        while (node != nullptr) {
            if (Order::compare(node->key, key) > 0) {
                best = node;
                node = node->leftNode();
            } else {
                node = node->rightNode();
            }
        }
        return best;
    }

    // The node of key; when there is none, a new node with a default value is inserted. The
    // result does not tell whether the node is new.
    template <typename Q>
    Node* findOrInsert(const Q& key)
    {
        if (header_.root == nullptr) {
            Node* node = makeNode(nullptr, kMapBlack, key);
            header_.root = node;
            header_.count = 1;
            return node;
        }
        Node* node = rootNode();
        for (;;) {
            const int c = Order::compare(node->key, key);
            if (c == 0) {
                return node;
            }
            Node* next = c > 0 ? node->leftNode() : node->rightNode();
            if (next == nullptr) {
                Node* fresh = makeNode(node, kMapRed, key);
                ++header_.count;
                (c > 0 ? node->left : node->right) = fresh;
                rbInsertFixup(header_, fresh, node);
                return fresh;
            }
            node = next;
        }
    }

    // Erases the entry of key; nothing happens when there is none.
    template <typename Q>
    void erase(const Q& key)
    {
        if (Node* node = find(key)) {
            eraseNode(node);
        }
    }

    // Erases a node of this map: unlinks it, destroys value and key, frees its block.
    void eraseNode(Node* node) noexcept
    {
        rbRemoveNode(header_, node);
        destroyNode(node);
        --header_.count;
    }

    // Erases every entry.
    void clear() noexcept
    {
        if (header_.root != nullptr) {
            freeTree(rootNode());
            header_ = CMapHeader{};
        }
    }

    // In-order walk: first() and next() give the entries in increasing key order, last() and
    // prev() in decreasing order; null ends.
    Node* first() const noexcept { return static_cast<Node*>(mapLeftmost(header_.root)); }
    Node* last() const noexcept { return static_cast<Node*>(mapRightmost(header_.root)); }
    static Node* next(Node* node) noexcept { return static_cast<Node*>(mapNext(node)); }
    static Node* prev(Node* node) noexcept { return static_cast<Node*>(mapPrev(node)); }

    // Range-for over the nodes in key order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using pointer = Node*;
        using reference = Node&;

        explicit Iterator(Node* node = nullptr) noexcept : node_(node) {}
        Node& operator*() const noexcept { return *node_; }
        Node* operator->() const noexcept { return node_; }
        Iterator& operator++() noexcept
        {
            node_ = next(node_);
            return *this;
        }
        Iterator operator++(int) noexcept
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const noexcept { return node_ == other.node_; }

    private:
        Node* node_;
    };
    Iterator begin() const noexcept { return Iterator(first()); }
    Iterator end() const noexcept { return Iterator(); }

    // Destroys a non-empty subtree: left, right, then the node's value, key and block.
    static void freeTree(Node* node) noexcept
    {
        if (node->left != nullptr) {
            freeTree(node->leftNode());
        }
        if (node->right != nullptr) {
            freeTree(node->rightNode());
        }
        destroyNode(node);
    }

    // A deep copy of a subtree below parent, with the same shape and colours.
    static Node* copyTree(const Node* node, Node* parent)
    {
        if (node == nullptr) {
            return nullptr;
        }
        Node* copy = ::new (poolAllocBytes(sizeof(Node))) Node(parent, *node);
        copy->left = copyTree(node->leftNode(), copy);
        copy->right = copyTree(node->rightNode(), copy);
        return copy;
    }

private:
    template <typename Q>
    static Node* makeNode(Node* parent, std::int32_t colour, const Q& key)
    {
        return ::new (poolAllocBytes(sizeof(Node))) Node(parent, colour, key);
    }

    static void destroyNode(Node* node) noexcept
    {
        node->~Node();
        poolFree(node);
    }

    CMapHeader header_;
};

} // namespace kep
