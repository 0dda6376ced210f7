/*
 * Builds the tree of a selection level by level and counts what lies below it. The factories make
 * either a virtual root holding the selected nodes or one plain root node; children() then reads a
 * single level from the store on first use and keeps it. Nodes of a tree share one map from
 * container id to owning node, and a new node receives that map before it claims its id, which is
 * how a repeated container is noticed. The destructor withdraws the claim, since the map holds raw
 * pointers. totalChildrenCount keeps a separate set of entered ids and makes nodes for the first
 * level only.
 */
#include "store/traversal/TRUserItemTraversal.h"

#include <algorithm>

#include <unordered_set>

#include "foundation/log/KSFileLog.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr uint64_t kUserRootCategoryID = 1;

} // namespace

TRUserItemTraversal::TRUserItemTraversal(uint64_t itemID, uint32_t itemType,
                                         std::shared_ptr<TRUserDataDAO> dao)
    : itemID_(itemID), itemType_(itemType), dao_(std::move(dao)) {}

namespace {

// Moves the nodes only this list holds onto the stack, leaving the list
// empty, so that none of them is freed while still holding its own nodes.
void takeSoleChildren(KSTreeTraversalChildren<KSTreeNode>& children,
                      std::vector<KSTreeNode>& stack) {
    if (!children)
        return;
    // A list that someone else still holds, such as a caller of children(), is left as it is; its
    // last holder frees it.
    if (children.use_count() == 1) {
        for (auto& child : *children)
            if (child && child.use_count() == 1)
                stack.push_back(std::move(child));
    }
    children.reset();
}

} // namespace

TRUserItemTraversal::~TRUserItemTraversal() {
    // Only the owner takes its entry out. A node that lost the claim must leave the entry of the
    // other node alone, while an owner that left its entry behind would leave a dangling pointer
    // and keep the id blocked.
    if (containerNodes_) {
        auto owner = containerNodes_->find(itemID_);
        if (owner != containerNodes_->end() && owner->second == this)
            containerNodes_->erase(owner);
    }
    std::vector<KSTreeNode> stack;
    takeSoleChildren(children_, stack);
    // With A holding B and B holding C, ~A stacks B, then pops B and stacks C before B is freed.
    // The destructor of B thus finds no list, and the call depth stays the same however deep the
    // tree is.
    while (!stack.empty()) {
        KSTreeNode node = std::move(stack.back());
        stack.pop_back();
        if (auto* traversal = dynamic_cast<TRUserItemTraversal*>(node.get()))
            takeSoleChildren(traversal->children_, stack);
        // node is freed here with no nodes of its own left.
    }
}

std::shared_ptr<TRUserItemTraversal>
TRUserItemTraversal::virtualRoot(const std::shared_ptr<TRUserDataDAO>& dao) {
    auto root = std::make_shared<TRUserItemTraversal>(0, 0, dao);
    // The empty list makes children() return at once; without it, a root with nothing selected
    // would answer null, as a leaf does.
    root->children_ = std::make_shared<std::vector<KSTreeNode>>();
    return root;
}

std::shared_ptr<TRUserItemTraversal>
TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(const ItemList& items,
                                                        const std::shared_ptr<TRUserDataDAO>& dao) {
    auto root = virtualRoot(dao);
    for (const auto& item : items) {
        if (!item)
            continue;
        auto type = uint32_t(TRItemTypeOfClass(item->itemClass()));
        root->addChild(std::make_shared<TRUserItemTraversal>(item->itemID(), type, dao));
    }
    return root;
}

std::shared_ptr<TRUserItemTraversal> TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(
    const std::vector<uint64_t>& itemIDs, const std::shared_ptr<TRUserDataDAO>& dao) {
    auto root = virtualRoot(dao);
    for (uint64_t itemID : itemIDs) {
        // Without a store the type is 0, which makes the node a leaf that is never read.
        uint32_t type = dao ? dao->itemTypeOfID(itemID) : 0;
        root->addChild(std::make_shared<TRUserItemTraversal>(itemID, type, dao));
    }
    return root;
}

std::shared_ptr<TRUserItemTraversal> TRUserItemTraversal::traversalUnderUserRootInUserDataDAO(
    const std::shared_ptr<TRUserDataDAO>& dao) {
    // This node claims its id only when children() first runs, as no parent adds it.
    return std::make_shared<TRUserItemTraversal>(kUserRootCategoryID, uint32_t(TRItemTypeCategory),
                                                 dao);
}

// A selected container claims its id as it joins, so the same container
// met below another selected one is left to its own selection.
void TRUserItemTraversal::addChild(const std::shared_ptr<TRUserItemTraversal>& child) {
    if (!children_)
        children_ = std::make_shared<std::vector<KSTreeNode>>();
    // The map must be shared before the claim, or the child would claim in a map of its own and
    // always succeed. The result of the claim is not needed here: with ids 5 and 5 both nodes are
    // listed, and the second gets an empty list in children().
    if (child && !child->containerNodes_) {
        child->containerNodes_ = containerNodes();
        child->claimContainer();
    }
    children_->push_back(child);
}

bool TRUserItemTraversal::mayHaveChildren() const {
    return itemID_ != 0 && itemType_ != 0 && TRUserDataDAO::itemTypeMayHaveSubitems(itemType_);
}

const std::shared_ptr<TRUserItemTraversal::ContainerNodes>& TRUserItemTraversal::containerNodes() {
    if (!containerNodes_)
        containerNodes_ = std::make_shared<ContainerNodes>();
    return containerNodes_;
}

bool TRUserItemTraversal::claimContainer() {
    if (!mayHaveChildren())
        return false;
    // emplace leaves an existing entry untouched. The second test lets a node claim again, which
    // happens when addChild claimed first and children() claims later.
    auto [owner, claimed] = containerNodes()->emplace(itemID_, this);
    return claimed || owner->second == this;
}

KSTreeTraversalChildren<KSTreeNode> TRUserItemTraversal::children() {
    if (children_ || !mayHaveChildren() || !dao_)
        return children_;
    auto list = std::make_shared<std::vector<KSTreeNode>>();
    // A second node of the same container (the same item selected twice)
    // stays empty: its items are walked through the first.
    if (!claimContainer()) {
        children_ = std::move(list);
        return children_;
    }
    // Walks read lazily, from whatever thread walks them: each read holds
    // the store's lock (recursive, so a walk inside a runner only deepens it).
    dao_->lockForAccess();
    auto pairs = dao_->subitemsIDAndTypeOfIDShouldBeTypes(itemID_, {});
    dao_->unlockForAccess();
    // When the query yields nothing, the empty list is still kept below, so the store is not asked
    // again.
    if (pairs) {
        list->reserve(pairs->size());
        for (const auto& [childID, childType] : *pairs) {
            auto child = std::make_shared<TRUserItemTraversal>(childID, childType, dao_);
            // The claim above has made sure that the map exists. Handing it down has to come
            // before the child's own claim, otherwise circles would go unnoticed.
            child->containerNodes_ = containerNodes_;
            // If 7 holds 8 and 8 holds 7, reading 8 meets 7 again, finds its id claimed and drops
            // the new node. Leaves make no claim and are always kept.
            if (child->mayHaveChildren() && !child->claimContainer()) {
                KSLog("Item %lu below item %lu is walked once only: it is met again there", childID,
                      itemID_);
                continue;
            }
            list->push_back(std::move(child));
        }
    }
    children_ = std::move(list);
    return children_;
}

// Works on the list already read and never reads the store. The claim of the removed node lasts
// until that node is destroyed.
void TRUserItemTraversal::removeChild(const KSTreeNode& child) {
    if (!children_)
        return;
    auto it = std::find(children_->begin(), children_->end(), child);
    if (it != children_->end())
        children_->erase(it);
}

std::vector<std::shared_ptr<TRUserItemTraversal>> TRUserItemTraversal::childTraversals() {
    std::vector<std::shared_ptr<TRUserItemTraversal>> result;
    if (auto list = children()) {
        result.reserve(list->size());
        for (const auto& node : *list)
            if (auto child = std::dynamic_pointer_cast<TRUserItemTraversal>(node))
                result.push_back(std::move(child));
    }
    return result;
}

// Only container ids travel through the walk: the leaves of a container
// are counted by one query each. A container already counted is neither
// counted nor entered again, as the nodes leave it out.
uint64_t TRUserItemTraversal::totalChildrenCount() {
    uint64_t total = 0;
    if (!dao_)
        return total;
    TRUserDataDAO::TypeSet containerTypes = TRUserDataDAO::itemTypesMayHaveSubitems();
    std::unordered_set<uint64_t> entered;
    // Entering the node's own id first keeps a circle that leads back to it from counting it as
    // its own descendant.
    if (mayHaveChildren())
        entered.insert(itemID_);
    KSTreeTraversal::traverseRootObjectWithChildrenBlockOn<uint64_t>(
        0,
        [&](const uint64_t& id) -> KSTreeTraversalChildren<uint64_t> {
            auto next = std::make_shared<std::vector<uint64_t>>();
            // The value 0 stands for this node itself, whose children may exist only as nodes, as
            // under a virtual root. Containers queued here have nonzero ids, because
            // mayHaveChildren() demands it.
            if (id == 0) {
                auto nodes = childTraversals();
                total += nodes.size();
                for (const auto& child : nodes)
                    if (child->mayHaveChildren() && entered.insert(child->itemID()).second)
                        next->push_back(child->itemID());
            } else {
                // One lock spans both reads, so that the count and the container ids describe the
                // same state.
                dao_->lockForAccess();
                total += dao_->subitemCountOfItemID(id);
                auto childIDs = dao_->subitemIDsOfItemIDShouldBeTypes(id, containerTypes);
                dao_->unlockForAccess();
                // The count includes every sub-item, so containers entered before are taken off
                // again. A folder with 3 items, one of them an entered folder, adds 3 and loses 1,
                // giving 2. The test for a positive total keeps the unsigned value from wrapping.
                for (uint64_t childID : childIDs) {
                    if (entered.insert(childID).second)
                        next->push_back(childID);
                    else if (total > 0)
                        --total;
                }
            }
            return next;
        },
        nullptr);
    return total;
}

std::string TRUserItemTraversal::debugDescription() const {
    // Shows 0 for a node whose children have not been read, since describing a node must not
    // trigger a read.
    return KSFormat("ID: %lu, type: %d, childrens : %lu", itemID_, int32_t(itemType_),
                    uint64_t(children_ ? children_->size() : 0));
}
