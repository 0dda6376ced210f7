#pragma once

#include <memory>
#include <optional>
#include <string>

#include "uikit/container/KSBrickContainerView.h"
#include "uikit/toolbar/TRToolView.h"

// The row of tool buttons of a tool bar, keyed by view ID, left to right in
// subview order. The key-operation button (ID 71) stays last when buttons
// are inserted before it.
class TRToolViewContainer : public KSBrickContainerView {
public:
    static constexpr int64_t kKeyOperationViewID = 71;

    explicit TRToolViewContainer(const std::shared_ptr<TRToolViewDelagete>& delegate = nullptr);

    // Not retained; handed to every button made here.
    std::shared_ptr<TRToolViewDelagete> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRToolViewDelagete>& d) { delegate_ = d; }

    // The button with the ID (kept by the reload sweep), moved to the end
    // when `reorder`; or a new one at the end. Null when the view with the
    // ID is not a button.
    std::shared_ptr<TRButtonToolView>
    addOrFindButtonOfViewIDAlreadyExistReorder(int64_t viewID, bool* alreadyExist, bool reorder);
    // The same, but a new button goes before the key-operation button.
    std::shared_ptr<TRButtonToolView>
    insertBeforeKeyOperationOrFindButtonOfViewIDAlreadyExistReorder(int64_t viewID,
                                                                    bool* alreadyExist,
                                                                    bool reorder);
    // Found or added (reordered), then styled with the ID's or the given
    // title.
    std::shared_ptr<TRButtonToolView> addOrFindButtonOfViewID(int64_t viewID);
    std::shared_ptr<TRButtonToolView> addOrFindButtonOfViewIDWithStyle(int64_t viewID,
                                                                       int32_t style);
    std::shared_ptr<TRButtonToolView>
    addOrFindButtonOfViewIDWithStyleTitle(int64_t viewID, int32_t style,
                                          const std::optional<std::string>& title);
    std::shared_ptr<TRButtonToolView>
    insertBeforeKeyOperationOrFindButtonOfViewIDWithStyle(int64_t viewID, int32_t style);
    std::shared_ptr<TRButtonToolView> insertBeforeKeyOperationOrFindButtonOfViewIDWithStyleTitle(
        int64_t viewID, int32_t style, const std::optional<std::string>& title);

    void removeButtonOfViewID(int64_t viewID);
    void setButtonOfViewIDEnable(int64_t viewID, bool enable);
    void setButtonOfViewIDHidden(int64_t viewID, bool hidden);
    // Keeps the button's style.
    void setButtonOfViewIDTitle(int64_t viewID, const std::optional<std::string>& title);
    int64_t countOfButtons() const { return int64_t(subviews().size()); }
    void removeAllButtons() { removeAllSubviews(); }
    // NO for equal IDs, a target ID already present, or no button with the
    // source ID; else the button shrinks away, takes the new ID and look,
    // and grows back.
    bool tryToExchangeButtonFromViewIDToViewID(int64_t fromViewID, int64_t toViewID);

    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;
    platform::Size enumerateSubviewsToFitsBoundsLayoutSubviews(const platform::Rect& bounds,
                                                               bool layout) override;
    std::string className() const override { return "TRToolViewContainer"; }

private:
    std::shared_ptr<TRButtonToolView> styled(const std::shared_ptr<TRButtonToolView>& button,
                                             int32_t style,
                                             const std::optional<std::string>& title);

    std::weak_ptr<TRToolViewDelagete> delegate_;
};
