#pragma once

#include <cstdint>
#include <memory>

#include "app/main/TRMainScreenProtocols.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

class TRItem;

// The edit-tool button's menu: make a direction route, the six slots (each
// a default tool, or a new item modelled on the item the user keeps in it)
// and the snapping switch. It only builds rows and reports choices; the
// delegate (a screen answering TREditToolShadowMenuDelegate, held weakly as
// the panel's delegate) carries them out. Main thread only.
class TREditToolShadowMenu : public TRShadowMenu {
public:
    static constexpr int64_t kSlotCount = 6;

    TREditToolShadowMenu();

    static std::shared_ptr<TREditToolShadowMenu>
    menuWithDelegate(const std::shared_ptr<TREditToolShadowMenuDelegate>& delegate);
    // The default row of slot 0..5; nil for any other index.
    std::shared_ptr<TRShadowMenuCell> defaultTemplateCellAtIndex(int64_t index);
    // A slot row's button: empties a slot holding an item, else opens the
    // item picker to fill it. The menu stays open.
    void cellDidTapAccessoryButton(KSSimpleCell& cell, platform::Button& button);

    std::shared_ptr<TREditToolShadowMenuDelegate> editToolDelegate() const;
    std::string className() const override { return "TREditToolShadowMenu"; }

private:
    std::shared_ptr<TREditToolShadowMenu> sharedMenu();
    std::shared_ptr<TRShadowMenuCell> slotCellOfItemAtIndex(const std::shared_ptr<TRItem>& item,
                                                            int64_t index);
    std::shared_ptr<TRShadowMenuCell> snapSwitchCell();
    void fillSlotCellWithItem(KSSimpleCell& cell, const std::shared_ptr<TRItem>& item);
};
