/*
 * Starts the static walk and count with this object as the root. The shorter forms pass null for
 * what they lack, and the full forms add selfNode and the virtual defaultChildrenBlock, so
 * overriding that block changes walks and counts alike.
 */
#include "foundation/collections/KSTreeTraversal.h"

KSTreeNode KSTreeTraversal::selfNode() {
    // shared_from_this throws std::bad_weak_ptr until a shared pointer owns the object, so a
    // constructor cannot start a walk.
    return std::static_pointer_cast<KSTreeTraversalSupport>(shared_from_this());
}

bool KSTreeTraversal::traverseOnStartOnEnd(const KSTreeTraversalStartBlock<>& onStart,
                                           const KSTreeTraversalEndBlock<>& onEnd) {
    return traverseRootObjectWithChildrenBlockOnStartOnEnd<KSTreeNode>(
        selfNode(), defaultChildrenBlock(), onStart, onEnd);
}

bool KSTreeTraversal::traverseOn(const KSTreeTraversalStartBlock<>& onStart) {
    return traverseOnStartOnEnd(onStart, nullptr);
}

uint64_t KSTreeTraversal::totalCount() {
    return totalCountWithQuit(nullptr);
}

uint64_t KSTreeTraversal::totalCountWithQuit(const std::atomic<bool>* quit) {
    return countWithBlockQuit(nullptr, quit);
}

uint64_t KSTreeTraversal::countWithBlockQuit(const KSTreeTraversalCounterBlock<>& counterBlock,
                                             const std::atomic<bool>* quit) {
    return totalCountOfTraversalRootObjectWithChildrenBlockCounterBlockQuit<KSTreeNode>(
        selfNode(), defaultChildrenBlock(), counterBlock, quit);
}
