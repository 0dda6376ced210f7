// Walks over a selection: each selected item once, then every container at
// and below the selected containers, never the leaves inside them (the
// callbacks handle those with queries over the container's children).
// Each container is entered once: parent ids that run in a circle, or a
// selected container that also lies below another selected one, would
// otherwise be walked again and again.

#include <memory>
#include <unordered_set>
#include <vector>

#include "model/item/TRItemRegistry.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

bool isContainer(uint32_t itemType, bool onlyInCategory) {
    return onlyInCategory ? TRItemTypeIsCategory(itemType) : TRItemTypeMayHaveSubitems(itemType);
}

} // namespace

bool TRUserDataDAO::
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, bool onlyInCategory,
        const TraversalItemBlock& rootItemBlock, const TraversalContainerBlock& containerStartBlock,
        const TraversalContainerBlock& containerEndBlock, const KSQuitFlag* quit) {
    if (!traversal)
        return true;
    std::vector<uint64_t> containers;
    // A selected container is walked as its own root, not where it is met
    // below another.
    std::unordered_set<uint64_t> entered;
    for (const auto& child : traversal->childTraversals()) {
        if (KSQuitRequested(quit))
            return false;
        bool container = isContainer(child->itemType(), onlyInCategory);
        if (rootItemBlock && !rootItemBlock(child->itemID(), child->itemType(), container))
            return false;
        if (container && entered.insert(child->itemID()).second)
            containers.push_back(child->itemID());
    }

    const TRItemTypeSet& types =
        onlyInCategory ? TRCategoryItemTypes() : TRItemTypesMayHaveSubitems();
    TypeSet containerTypes(types.begin(), types.end());
    auto childrenBlock = [&](const uint64_t& containerID) -> KSTreeTraversalChildren<uint64_t> {
        auto next = std::make_shared<std::vector<uint64_t>>();
        for (uint64_t childID : subitemIDsOfItemIDShouldBeTypes(containerID, containerTypes))
            if (entered.insert(childID).second)
                next->push_back(childID);
        return next;
    };
    auto visit = [quit](const TraversalContainerBlock& block, uint64_t containerID, bool* stop) {
        if (KSQuitRequested(quit) || (block && !block(containerID)))
            *stop = true;
    };
    return KSTreeTraversal::traverseRootObjectsWithChildrenBlockOnStartOnEnd<uint64_t>(
        containers, childrenBlock,
        [&](const std::vector<uint64_t>&, const std::vector<uint64_t>&, const uint64_t& containerID,
            uint64_t, bool*, bool*, bool*,
            bool* stop) { visit(containerStartBlock, containerID, stop); },
        [&](const std::vector<uint64_t>&, const std::vector<uint64_t>&, const uint64_t& containerID,
            uint64_t, bool*, bool*, const KSTreeTraversalChildren<uint64_t>&,
            bool* stop) { visit(containerEndBlock, containerID, stop); });
}

bool TRUserDataDAO::traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
    const std::shared_ptr<TRUserItemTraversal>& traversal, bool onlyInCategory,
    const TraversalItemBlock& rootItemBlock, const TraversalContainerBlock& containerBlock) {
    return traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
        traversal, onlyInCategory, rootItemBlock, containerBlock, nullptr, nullptr);
}

// Each callback's "found" stops the walk, so a stopped walk means found.
bool TRUserDataDAO::existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
    const std::shared_ptr<TRUserItemTraversal>& traversal, bool onlyInCategory,
    const TraversalItemBlock& rootItemBlock, const TraversalContainerBlock& containerBlock) {
    TraversalItemBlock notFoundItem = [&](uint64_t itemID, uint32_t itemType, bool isContainer) {
        return !rootItemBlock || !rootItemBlock(itemID, itemType, isContainer);
    };
    TraversalContainerBlock notFoundContainer = [&](uint64_t containerID) {
        return !containerBlock || !containerBlock(containerID);
    };
    return !traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        traversal, onlyInCategory, notFoundItem, notFoundContainer);
}
