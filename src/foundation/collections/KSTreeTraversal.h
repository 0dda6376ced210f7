#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "foundation/collections/KSCollectionTraits.h"
#include "foundation/collections/KSMutableDictionary.h"

// The children of a node: the node's own live array (the array that
// removeChild edits), or null for a leaf.
template <typename Node> using KSTreeTraversalChildren = std::shared_ptr<std::vector<Node>>;

// A node that knows its children. Node is the handle the walk passes around,
// normally a shared pointer to the node's class.
template <typename Node> class KSTreeTraversalSupportOf {
public:
    virtual ~KSTreeTraversalSupportOf() = default;
    virtual KSTreeTraversalChildren<Node> children() = 0;
};

// A parent from which a walk can remove children. children() must answer the
// very array removeChild edits: the walk looks at the same position of that
// array again after a removal.
template <typename Node>
class KSTreeTraversalRemoveChildSupportOf : public virtual KSTreeTraversalSupportOf<Node> {
public:
    virtual void removeChild(const Node& child) = 0;
};

class KSTreeTraversalSupport;
// The node handle of the class walks.
using KSTreeNode = std::shared_ptr<KSTreeTraversalSupport>;

class KSTreeTraversalSupport : public virtual KSTreeTraversalSupportOf<KSTreeNode> {};
class KSTreeTraversalRemoveChildSupport : public virtual KSTreeTraversalSupport,
                                          public KSTreeTraversalRemoveChildSupportOf<KSTreeNode> {};

// The callbacks of a walk. Ancestors run from the root down to the node's
// parent; child indexes hold, for each ancestor, the position of the next
// node on the path among its children (the last is the node's own position).
template <typename Node = KSTreeNode>
using KSTreeTraversalChildrenBlock = std::function<KSTreeTraversalChildren<Node>(const Node& node)>;
// Flags preset false. For the root, repeat, remove and skipChildren are null.
template <typename Node = KSTreeNode>
using KSTreeTraversalStartBlock = std::function<void(
    const std::vector<Node>& ancestors, const std::vector<uint64_t>& childIndexes, const Node& node,
    uint64_t visitCount, bool* repeat, bool* remove, bool* skipChildren, bool* stop)>;
// repeat is preset true when this visit's start block asked for a repeat.
template <typename Node = KSTreeNode>
using KSTreeTraversalEndBlock =
    std::function<void(const std::vector<Node>& ancestors,
                       const std::vector<uint64_t>& childIndexes, const Node& node,
                       uint64_t visitCount, bool* repeat, bool* remove,
                       const KSTreeTraversalChildren<Node>& children, bool* stop)>;
// Answers whether to count the node; skipChildren is null for the root.
template <typename Node = KSTreeNode>
using KSTreeTraversalCounterBlock =
    std::function<bool(const std::vector<Node>& ancestors,
                       const std::vector<uint64_t>& childIndexes, const Node& node,
                       bool* skipChildren, bool* stop)>;

namespace ks_detail {

template <typename Node> KSTreeTraversalSupportOf<Node>* treeSupportOf(const Node& node) {
    if constexpr (IsSharedPointer<Node>::value || std::is_pointer_v<Node>) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(*node)>>;
        if (!node)
            return nullptr;
        if constexpr (std::is_base_of_v<KSTreeTraversalSupportOf<Node>, T>)
            return const_cast<T*>(&*node);
        else if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<KSTreeTraversalSupportOf<Node>*>(const_cast<T*>(&*node));
        else
            return nullptr;
    } else {
        return nullptr;
    }
}

template <typename Node>
KSTreeTraversalRemoveChildSupportOf<Node>* treeRemoverOf(const Node& node) {
    if constexpr (IsSharedPointer<Node>::value || std::is_pointer_v<Node>) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(*node)>>;
        if (!node)
            return nullptr;
        if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<KSTreeTraversalRemoveChildSupportOf<Node>*>(const_cast<T*>(&*node));
        else
            return nullptr;
    } else {
        return nullptr;
    }
}

template <typename Node> void removeAllEqual(std::vector<Node>& list, const Node& node) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Node& n) { return KSObjectIsEqual(n, node); }),
               list.end());
}

template <typename Node> bool containsEqual(const std::vector<Node>& list, const Node& node) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Node& n) { return KSObjectIsEqual(n, node); });
}

// The state of one walk.
template <typename Node> struct TreeWalk {
    using Children = KSTreeTraversalChildren<Node>;

    std::vector<Node> ancestors;
    std::vector<uint64_t> indexes;
    std::vector<Node> repeatList;
    KSMutableDictionary<Node, uint64_t> visitCounts;
    KSMutableDictionary<Node, Children> childrenCache;
    Node current;
    uint64_t position = 0;
    bool walking = true;

    uint64_t visitCountOf(const Node& node) const {
        auto v = visitCounts.objectForKey(node);
        return v ? *v : 0;
    }
    Children childrenOf(const Node& node, const KSTreeTraversalChildrenBlock<Node>& block) {
        Children children = childrenCache.objectForKey(node);
        if (!children && block) {
            children = block(node);
            if (children)
                childrenCache.setObjectForKey(children, node);
        }
        return children;
    }
    void pop(bool advance) {
        if (ancestors.empty()) {
            walking = false;
            return;
        }
        current = ancestors.back();
        position = indexes.back() + (advance ? 1 : 0);
        ancestors.pop_back();
        indexes.pop_back();
    }
    // Asks the parent on top of the stack to remove the node. True only when
    // the parent can remove children and its children array really shrank:
    // anything else would make the walk look at the same node again.
    bool removeFromParent(const Node& node, const Children& siblings) {
        if (ancestors.empty())
            return false;
        auto* remover = treeRemoverOf(ancestors.back());
        if (!remover)
            return false;
        size_t before = siblings ? siblings->size() : 0;
        remover->removeChild(node);
        return siblings && siblings->size() < before;
    }
};

} // namespace ks_detail

// Walks any tree depth first without recursion. The start block is told of
// each node when the walk enters it (pre-order), the end block when it
// leaves it after its subtree (post-order); through their flags they can
// skip a subtree, walk a node again, remove it from its parent, or stop.
// The walking functions answer true when the walk ran to its end and false
// when a block stopped it. A node's children are asked once per walk.
//
// A KSTreeTraversal instance is itself a node (its children are none unless
// a subclass says otherwise), so a subclass instance can be the root of a
// walk over itself. Instances must be owned by a shared pointer.
class KSTreeTraversal : public virtual KSTreeTraversalSupport,
                        public std::enable_shared_from_this<KSTreeTraversal> {
public:
    ~KSTreeTraversal() override = default;

    KSTreeTraversalChildren<KSTreeNode> children() override { return nullptr; }

    template <typename Node>
    static bool traverseRootObjectWithChildrenBlockOnStartOnEnd(
        const Node& root,
        const std::type_identity_t<KSTreeTraversalChildrenBlock<Node>>& childrenBlock,
        const std::type_identity_t<KSTreeTraversalStartBlock<Node>>& onStart,
        const std::type_identity_t<KSTreeTraversalEndBlock<Node>>& onEnd);

    template <typename Node>
    static bool traverseRootObjectWithChildrenBlockOn(
        const Node& root,
        const std::type_identity_t<KSTreeTraversalChildrenBlock<Node>>& childrenBlock,
        const std::type_identity_t<KSTreeTraversalStartBlock<Node>>& onStart) {
        return traverseRootObjectWithChildrenBlockOnStartOnEnd<Node>(root, childrenBlock, onStart,
                                                                     nullptr);
    }

    // Each root in turn, each with its own walk state; false as soon as one
    // walk is stopped (later roots are not walked); true for no roots.
    template <typename Node>
    static bool traverseRootObjectsWithChildrenBlockOnStartOnEnd(
        const std::vector<Node>& roots,
        const std::type_identity_t<KSTreeTraversalChildrenBlock<Node>>& childrenBlock,
        const std::type_identity_t<KSTreeTraversalStartBlock<Node>>& onStart,
        const std::type_identity_t<KSTreeTraversalEndBlock<Node>>& onEnd) {
        for (const Node& root : roots)
            if (!traverseRootObjectWithChildrenBlockOnStartOnEnd<Node>(root, childrenBlock, onStart,
                                                                       onEnd))
                return false;
        return true;
    }
    template <typename Node>
    static bool traverseRootObjectsWithChildrenBlockOn(
        const std::vector<Node>& roots,
        const std::type_identity_t<KSTreeTraversalChildrenBlock<Node>>& childrenBlock,
        const std::type_identity_t<KSTreeTraversalStartBlock<Node>>& onStart) {
        return traverseRootObjectsWithChildrenBlockOnStartOnEnd<Node>(roots, childrenBlock, onStart,
                                                                      nullptr);
    }

    // The default children block: a node that adopts the support protocol
    // of its handle type answers its children; any other node is a leaf.
    template <typename Node> static KSTreeTraversalChildrenBlock<Node> childrenBlockFor() {
        return [](const Node& node) -> KSTreeTraversalChildren<Node> {
            auto* support = ks_detail::treeSupportOf(node);
            return support ? support->children() : nullptr;
        };
    }
    static KSTreeTraversalChildrenBlock<> childrenBlock() { return childrenBlockFor<KSTreeNode>(); }

    // One root with the default children block.
    static bool traverseOnStartOnEnd(const KSTreeNode& root,
                                     const KSTreeTraversalStartBlock<>& onStart,
                                     const KSTreeTraversalEndBlock<>& onEnd) {
        return traverseRootObjectWithChildrenBlockOnStartOnEnd<KSTreeNode>(root, childrenBlock(),
                                                                           onStart, onEnd);
    }
    static bool traverseOn(const KSTreeNode& root, const KSTreeTraversalStartBlock<>& onStart) {
        return traverseOnStartOnEnd(root, onStart, nullptr);
    }

    // Counts the nodes, the root included, that the counter block accepts
    // (all of them without one). The quit flag is read afresh at every node;
    // once set, the count ends there. A nil root counts nothing.
    template <typename Node>
    static uint64_t totalCountOfTraversalRootObjectWithChildrenBlockCounterBlockQuit(
        const Node& root,
        const std::type_identity_t<KSTreeTraversalChildrenBlock<Node>>& childrenBlock,
        const std::type_identity_t<KSTreeTraversalCounterBlock<Node>>& counterBlock,
        const std::atomic<bool>* quit) {
        uint64_t count = 0;
        traverseRootObjectWithChildrenBlockOn<Node>(
            root, childrenBlock,
            [&](const std::vector<Node>& ancestors, const std::vector<uint64_t>& indexes,
                const Node& node, uint64_t, bool*, bool*, bool* skipChildren, bool* stop) {
                if (quit && quit->load()) {
                    *stop = true;
                    return;
                }
                if (KSIsNil(node))
                    return;
                if (!counterBlock) {
                    ++count;
                    return;
                }
                bool counted = counterBlock(ancestors, indexes, node, skipChildren, stop);
                if (counted && !*stop)
                    ++count;
            });
        return count;
    }
    static uint64_t totalCountOfTraversalQuit(const KSTreeNode& root,
                                              const std::atomic<bool>* quit) {
        return totalCountOfTraversalRootObjectWithChildrenBlockCounterBlockQuit<KSTreeNode>(
            root, childrenBlock(), nullptr, quit);
    }

    // The class walks with this node as the root, using defaultChildrenBlock.
    bool traverseOnStartOnEnd(const KSTreeTraversalStartBlock<>& onStart,
                              const KSTreeTraversalEndBlock<>& onEnd);
    bool traverseOn(const KSTreeTraversalStartBlock<>& onStart);
    uint64_t totalCount();
    uint64_t totalCountWithQuit(const std::atomic<bool>* quit);
    uint64_t countWithBlockQuit(const KSTreeTraversalCounterBlock<>& counterBlock,
                                const std::atomic<bool>* quit);

protected:
    // The children block of this node's class; subclasses that walk their
    // nodes differently override it.
    virtual KSTreeTraversalChildrenBlock<> defaultChildrenBlock() const { return childrenBlock(); }

private:
    KSTreeNode selfNode();
};

template <typename Node>
bool KSTreeTraversal::traverseRootObjectWithChildrenBlockOnStartOnEnd(
    const Node& root, const std::type_identity_t<KSTreeTraversalChildrenBlock<Node>>& childrenBlock,
    const std::type_identity_t<KSTreeTraversalStartBlock<Node>>& onStart,
    const std::type_identity_t<KSTreeTraversalEndBlock<Node>>& onEnd) {
    ks_detail::TreeWalk<Node> w;
    if (onStart) {
        bool stop = false;
        onStart(w.ancestors, w.indexes, root, 0, nullptr, nullptr, nullptr, &stop);
        if (stop)
            return false;
    }
    if (KSIsNil(root))
        return true;
    w.current = root;
    while (w.walking) {
        KSTreeTraversalChildren<Node> children = w.childrenOf(w.current, childrenBlock);
        if (children && w.position < children->size()) {
            w.ancestors.push_back(w.current);
            w.indexes.push_back(w.position);
            Node child = (*children)[size_t(w.position)];
            uint64_t visit = w.visitCountOf(child);
            w.current = child;
            if (!onStart) {
                w.position = 0;
                continue;
            }
            bool repeat = false, remove = false, skip = false, stop = false;
            onStart(w.ancestors, w.indexes, child, visit, &repeat, &remove, &skip, &stop);
            if (repeat)
                w.repeatList.push_back(child);
            if (remove) {
                ks_detail::removeAllEqual(w.repeatList, child);
                bool removed = w.removeFromParent(child, children);
                if (stop)
                    return false;
                if (removed) {
                    w.pop(false); // the same position now holds the next sibling
                } else {
                    // A parent that cannot remove the child: treated as a skip.
                    w.visitCounts.removeObjectForKey(child);
                    w.pop(true);
                }
                continue;
            }
            if (stop)
                return false;
            if (!skip) {
                w.position = 0;
                continue;
            }
            if (repeat) {
                ks_detail::removeAllEqual(w.repeatList, child);
                w.visitCounts.setObjectForKey(visit + 1, child);
                w.pop(false);
                continue;
            }
            w.visitCounts.removeObjectForKey(child);
            w.pop(true);
            continue;
        }
        // No children left: the node ends.
        if (!onEnd) {
            w.pop(true);
            continue;
        }
        uint64_t visit = w.visitCountOf(w.current);
        w.visitCounts.removeObjectForKey(w.current);
        bool repeat = ks_detail::containsEqual(w.repeatList, w.current);
        ks_detail::removeAllEqual(w.repeatList, w.current);
        bool remove = false, stop = false;
        onEnd(w.ancestors, w.indexes, w.current, visit, &repeat, &remove, children, &stop);
        if (remove && !w.ancestors.empty()) {
            auto siblings = w.childrenOf(w.ancestors.back(), childrenBlock);
            bool removed = w.removeFromParent(w.current, siblings);
            if (stop)
                return false;
            if (removed) {
                w.pop(false);
                continue;
            }
            // A parent that cannot remove the child: the end goes on as usual.
        }
        if (stop)
            return false;
        if (repeat && !w.ancestors.empty()) {
            w.visitCounts.setObjectForKey(visit + 1, w.current);
            w.pop(false);
            continue;
        }
        w.visitCounts.removeObjectForKey(w.current);
        w.pop(true);
    }
    return true;
}
