#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/TableView.h"
#include "uikit/shadow/KSShadowPanel.h"
#include "uikit/table/KSSimpleCellSection.h"

class KSShadowMenuTableHandler;

// A shadow panel holding a table of simple cells: a pop-up menu that sizes
// itself to its rows, points at what opened it, runs a chosen row's block
// and then closes unless the block clears the close flag. Main thread only.
class KSShadowMenu : public KSShadowPanel {
public:
    using SectionPtr = std::shared_ptr<KSSimpleCellSection>;
    using CellPtr = std::shared_ptr<KSSimpleCell>;
    // Nil (no list at all) and an empty list differ for addCell.
    using Sections = std::optional<std::vector<SectionPtr>>;

    KSShadowMenu(const Sections& sections, double rowHeight, const std::shared_ptr<KSImage>& image,
                 const KSGEdgeInsets& padding);
    KSShadowMenu(const Sections& sections, double rowHeight, const platform::Color& bgColor,
                 double cornerRadius, KSGSize shadowOffset, double shadowBlur,
                 std::optional<platform::Color> shadowColor, KSGSize arrowSize);
    ~KSShadowMenu() override;

    void defaultInit() override;

    const Sections& sections() const { return sections_; }
    void setSections(const Sections& sections) { sections_ = sections; }
    const std::shared_ptr<platform::TableView>& menuListView() const { return table_; }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    platform::EdgeInsets menuBoundsPadding() const { return menuBoundsPadding_; }
    void setMenuBoundsPadding(const platform::EdgeInsets& p) { menuBoundsPadding_ = p; }

    // Appends to the last section; nil ignored; an empty list takes none.
    void addCell(const CellPtr& cell);
    SectionPtr sectionOfCell(const KSSimpleCell* cell) const;
    SectionPtr lastSection() const;
    uint64_t numberOfAllCells() const;
    void reloadWithCellsAnimated(const std::vector<CellPtr>& cells, bool animated);
    void reloadWithSectionsAnimated(const std::vector<SectionPtr>& sections, bool animated);

    KSGSize contentSizeThatFits(KSGSize size) override;
    void setScrollEnable(bool enable) override;
    void didPresentInView() override;
    void presentInViewViewportTargetRectAnimation(platform::View* view,
                                                  const platform::Rect& viewport,
                                                  const platform::Rect& target,
                                                  int32_t animation) override;
    void dismissWithAnimationCompletion(int32_t animation,
                                        const std::function<void()>& completion) override;
    void layoutSubviews() override;
    std::string className() const override { return "KSShadowMenu"; }

    // The table's questions and the cells' accessory events.
    int64_t numberOfSections() const;
    int64_t numberOfRowsInSection(int64_t section) const;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::IndexPath indexPath) const;
    double heightForHeaderInSection(int64_t section) const;
    std::shared_ptr<platform::View> viewForHeaderInSection(int64_t section) const;
    double heightForRow(platform::IndexPath indexPath) const;
    std::optional<platform::IndexPath> willSelectRow(platform::IndexPath indexPath) const;
    void didSelectRow(platform::IndexPath indexPath);
    void cellDidTapAccessoryButton(KSSimpleCell& cell, platform::Button& button);
    void cellDidChangeSwitch(KSSimpleCell& cell, platform::Switch& theSwitch);

private:
    void shadowMenuInit();
    SectionPtr shadowMenuSection(int64_t section) const;
    void shadowMenuForEachCell(const std::function<void(KSSimpleCell&)>& body) const;
    void shadowMenuAdoptShownCells();

    Sections sections_;
    std::shared_ptr<platform::TableView> table_;
    std::shared_ptr<KSShadowMenuTableHandler> handler_;
    double rowHeight_ = platform::TableView::kDefaultRowHeight;
    platform::EdgeInsets menuBoundsPadding_{8, 0, 8, 0};
};

// The product's menu: the scheme's menu colours, 48-point rows, a soft
// shadow and a small arrow (none when asked).
class TRShadowMenu : public KSShadowMenu {
public:
    explicit TRShadowMenu(const Sections& sections, bool noArrow = false);
    static std::shared_ptr<TRShadowMenu> menu();
    // Nil when no section can be made of the cells.
    static std::shared_ptr<TRShadowMenu> menuWithCells(const std::vector<CellPtr>& cells);
    static std::shared_ptr<TRShadowMenu> menuWithSections(const Sections& sections);
    static std::shared_ptr<TRShadowMenu> menuWithCellCapacity(uint64_t capacity,
                                                              bool noArrow = false);
    std::string className() const override { return "TRShadowMenu"; }
};

namespace KSUIView {
// Closes every shadow menu that is a direct subview, with its default
// (fading) dismissal whatever the flag.
void dismissAllSubShadowMenuAnimated(platform::View& view, bool animated);
} // namespace KSUIView
