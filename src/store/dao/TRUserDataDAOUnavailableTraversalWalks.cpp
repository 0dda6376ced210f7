// Item traversal walks: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
        const std::shared_ptr<TRUserItemTraversal>&, bool, const TraversalItemBlock&,
        const TraversalContainerBlock&, const TraversalContainerBlock&, const KSQuitFlag*) {
    return false;
}

bool TRUserDataDAO::traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
    const std::shared_ptr<TRUserItemTraversal>&, bool, const TraversalItemBlock&,
    const TraversalContainerBlock&) {
    return false;
}

bool TRUserDataDAO::existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
    const std::shared_ptr<TRUserItemTraversal>&, bool, const TraversalItemBlock&,
    const TraversalContainerBlock&) {
    return false;
}
