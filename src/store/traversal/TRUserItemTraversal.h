#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/collections/KSTreeTraversal.h"

class TRItem;
class TRUserDataDAO;

// A selection of stored items as a tree the common walker can walk: a node
// is an item id and type; a node's children are read from the store the
// first time they are asked for and kept, so a walk loads no items and
// reads only the parts of the tree it enters. A virtual root (id 0, type 0)
// only groups the selected items.
//
// Each container is a node of one tree at most once: the nodes of a tree
// share the list of containers that already have a node, and a container
// met again (parent ids that run in a circle, or a selected item that also
// lies below another selected one) is left out where it is met again, so
// every walk over the nodes ends and enters each container once.
class TRUserItemTraversal : public KSTreeTraversal, public KSTreeTraversalRemoveChildSupport {
public:
    using ItemList = std::vector<std::shared_ptr<TRItem>>;

    // One node. The extra keys of the selection forms are accepted and not
    // used, so the forms without them are the only ones here.
    TRUserItemTraversal(uint64_t itemID, uint32_t itemType, std::shared_ptr<TRUserDataDAO> dao);
    // Frees the nodes below level by level: a tree of folders nested tens of
    // thousands deep must not free itself by recursion.
    ~TRUserItemTraversal() override;

    // A virtual root with one child per item, in the given order.
    static std::shared_ptr<TRUserItemTraversal>
    traversalWithSubItemsInUserDataDAO(const ItemList& items,
                                       const std::shared_ptr<TRUserDataDAO>& dao);
    // A virtual root with one child per id, each typed from the store.
    static std::shared_ptr<TRUserItemTraversal>
    traversalWithSubItemIDsInUserDataDAO(const std::vector<uint64_t>& itemIDs,
                                         const std::shared_ptr<TRUserDataDAO>& dao);
    // The user root category.
    static std::shared_ptr<TRUserItemTraversal>
    traversalUnderUserRootInUserDataDAO(const std::shared_ptr<TRUserDataDAO>& dao);

    uint64_t itemID() const { return itemID_; }
    uint32_t itemType() const { return itemType_; }
    const std::shared_ptr<TRUserDataDAO>& userDataDAO() const { return dao_; }

    // Read once, in the store's child order; nil for a node that cannot
    // hold sub-items.
    KSTreeTraversalChildren<KSTreeNode> children() override;
    void removeChild(const KSTreeNode& child) override;
    // The child nodes as traversals (reads them when not read yet).
    std::vector<std::shared_ptr<TRUserItemTraversal>> childTraversals();
    // Every item below the node, of every type.
    uint64_t totalChildrenCount();
    std::string debugDescription() const;

    // Appends a selected item to a virtual root.
    void addChild(const std::shared_ptr<TRUserItemTraversal>& child);

private:
    // Container id -> the node that holds it in this tree.
    using ContainerNodes = std::unordered_map<uint64_t, const TRUserItemTraversal*>;

    bool mayHaveChildren() const;
    const std::shared_ptr<ContainerNodes>& containerNodes();
    // Makes this node the one of its container id unless another node
    // already is; answers whether this node is it.
    bool claimContainer();
    static std::shared_ptr<TRUserItemTraversal>
    virtualRoot(const std::shared_ptr<TRUserDataDAO>& dao);

    uint64_t itemID_;
    uint32_t itemType_;
    std::shared_ptr<TRUserDataDAO> dao_;
    KSTreeTraversalChildren<KSTreeNode> children_;
    std::shared_ptr<ContainerNodes> containerNodes_;
};
