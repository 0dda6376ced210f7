/*
 * Declares a panel that shows a title over a grid and serves as that grid's data source and
 * handler itself. The caller supplies three closures: one makes the cell for an index, one
 * receives the chosen index and one belongs to dismissal. The collection view reaches the panel
 * through the count, cell and selection overrides, while the panel base reaches it through the
 * loading, sizing and layout overrides. The inline setters only replace stored values; they tell a
 * grid that is already loaded nothing.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Label.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/panel/TRBasicPanelController.h"

// A ready-made panel of a grid of 72-point cells under a title: a
// selection block that runs after the panel has closed and a dismiss
// block for the close button and the backdrop. Main thread only.
class TRSimpleGridPanelController : public TRBasicPanelController,
                                    public KSCollectionScrollViewDataSource,
                                    public KSCollectionScrollViewHandler {
public:
    using GridBlock = std::function<std::shared_ptr<KSCollectionScrollCell>(uint64_t index)>;
    using SelectionBlock = std::function<void(uint64_t index)>;
    using DismissBlock = std::function<void()>;

    static constexpr double kSlotSide = 72;
    static constexpr double kTitleHeight = 44;
    // In whole 72-point rows, 270 holds three (216) but not four (288), and 400 holds five (360).
    static constexpr double kMaximumPhoneHeight = 270;
    static constexpr double kMaximumPadHeight = 400;

    static std::shared_ptr<TRSimpleGridPanelController>
    controllerWithTitleFooterTextGridCountGridBlockOnSelectionDismiss(
        const std::string& title, const std::optional<std::string>& footerText, uint64_t gridCount,
        GridBlock gridBlock, SelectionBlock onSelection, DismissBlock dismiss);

    TRSimpleGridPanelController(const std::string& title,
                                const std::optional<std::string>& footerText, uint64_t gridCount,
                                GridBlock gridBlock, SelectionBlock onSelection,
                                DismissBlock dismiss);
    ~TRSimpleGridPanelController() override;

    // Kept, not shown.
    const std::optional<std::string>& footerText() const { return footerText_; }
    // An unset text and an empty string stay distinct here, as the optional is stored unchanged.
    void setFooterText(const std::optional<std::string>& text) { footerText_ = text; }
    uint64_t gridCount() const { return gridCount_; }
    // Changes the stored number only. With a grid already loaded, the view keeps what it has until
    // it asks for the count again.
    void setGridCount(uint64_t count) { gridCount_ = count; }
    // Returns a reference to the member, so a later setGridBlock changes what the caller sees.
    // Copy the block before running it if it may replace itself.
    const GridBlock& gridBlock() const { return gridBlock_; }
    void setGridBlock(GridBlock block) { gridBlock_ = std::move(block); }
    const SelectionBlock& selectionBlock() const { return selectionBlock_; }
    // An empty function is accepted. Calling an empty std::function throws, so test a block before
    // running it.
    void setSelectionBlock(SelectionBlock block) { selectionBlock_ = std::move(block); }
    const DismissBlock& dismissBlock() const { return dismissBlock_; }
    void setDismissBlock(DismissBlock block) { dismissBlock_ = std::move(block); }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::View>& headerSeperator() const { return headerSeperator_; }
    const std::shared_ptr<KSGridVerticalScrollView>& gridView() const { return gridView_; }

    // Columns that fit the width (at least one), rows for the count; a
    // single row is at least as wide as minWidth and as the count.
    platform::Size gridViewSizeThatFitWidthMinWidth(double width, double minWidth) const;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void loadContentView() override;
    // A virtual call made while a base constructor is still running would not reach this override,
    // so the question has to be asked after construction.
    bool willLoadCloseButtonWhenInit() const override { return true; }
    void clickCloseButton() override;
    void clickBackground() override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;
    void panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                const platform::Rect& bounds) override;

    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) override;
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override;
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                    uint64_t index) override;

    std::string className() const override { return "TRSimpleGridPanelController"; }

private:
    std::optional<std::string> footerText_;
    // Zero until set, which stands for a grid without cells.
    uint64_t gridCount_ = 0;
    GridBlock gridBlock_;
    SelectionBlock selectionBlock_;
    DismissBlock dismissBlock_;
    // The three views start out null, and their getters return them as they are, so test them
    // before use.
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::View> headerSeperator_;
    std::shared_ptr<KSGridVerticalScrollView> gridView_;
};
