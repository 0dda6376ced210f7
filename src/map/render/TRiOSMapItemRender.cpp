/*
 * Answers highlight questions for derived renderers by loading the atomic manager pointer once, so
 * the null check and the call use the same manager.
 */
#include "map/render/TRiOSMapItemRender.h"

#include <utility>

TRiOSMapItemRender::TRiOSMapItemRender(std::shared_ptr<TRMapOverlay> overlay,
                                       const TRiOSMapEffectManager* effectManager)
    : platform::OverlayRenderer(std::move(overlay)), effectManager_(effectManager) {}

bool TRiOSMapItemRender::isItemOfIDHighlighted(uint64_t itemID) const {
    const TRiOSMapEffectManager* manager = effectManager();
    return manager && manager->isItemOfIDHighlighted(itemID);
}
