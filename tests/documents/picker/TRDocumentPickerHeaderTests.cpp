#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/picker/TRDocumentPickerHeaderView.h"

namespace {

class HeaderDelegate : public TRDocumentPickerHeaderViewDelegate {
public:
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView&) override {}
    void headerViewDidClickToChangeHierarchyToItemWithSubitem(TRHierarchyHeaderView&,
                                                              const TRHierarchyItemPtr&,
                                                              const TRHierarchyItemPtr&) override {}
    void headerViewDidChangeContentTypeFromToAnimated(TRDocumentPickerHeaderView&,
                                                      TRDocumentPickerContentType from,
                                                      TRDocumentPickerContentType to,
                                                      bool) override {
        changes.emplace_back(from, to);
    }
    std::shared_ptr<TRDocumentItem>
    headerViewDefaultRootItemForContentType(TRDocumentPickerHeaderView&,
                                            TRDocumentPickerContentType type) override {
        auto item = TRDocumentItem::itemWithURL("file:///root" + std::to_string(type));
        item->setTitle("Root " + std::to_string(type));
        return item;
    }
    std::optional<std::string>
    headerViewDefaultDescriptionForContentType(TRDocumentPickerHeaderView&,
                                               TRDocumentPickerContentType type) override {
        return "About " + std::to_string(type);
    }
    std::vector<std::pair<int, int>> changes;
};

std::shared_ptr<TRDocumentItem> level(const std::string& title) {
    auto item = TRDocumentItem::itemWithURL("file:///" + title);
    item->setTitle(title);
    return item;
}

} // namespace

// One level shows the description and hides the upper button, two levels
// the reverse; the same type again tells nobody.
TEST(DocumentPickerHeader, LevelsSwitchDescriptionAndUpperButton) {
    auto delegate = std::make_shared<HeaderDelegate>();
    TRDocumentPickerHeaderView header(TRDocumentPickerContentTypeLocal, true, delegate);
    header.setFrame(platform::Rect{0, 0, 390, 59});
    header.layoutIfNeeded();
    EXPECT_EQ(delegate->changes, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(header.titleLabel()->text(), "Root 1");
    EXPECT_EQ(header.descriptionLabel()->text(), "About 1");
    EXPECT_EQ(header.descriptionLabel()->alpha(), 1);
    EXPECT_EQ(header.buttonUpperLevel()->alpha(), 0);
    EXPECT_GT(header.descriptionLabel()->frame().width, 0);
    EXPECT_FALSE(header.tabButtonLocal()->isEnabled());
    EXPECT_TRUE(header.tabButtoniCloud()->isEnabled());

    header.pushItemAnimated(level("trip"), false);
    header.updateUIVisibilityForContentType(header.contentType());
    header.customLayoutSubviews();
    EXPECT_EQ(header.descriptionLabel()->alpha(), 0);
    EXPECT_EQ(header.buttonUpperLevel()->alpha(), 1);
    EXPECT_EQ(header.descriptionLabel()->frame().width, 0);

    header.setContentTypeAnimated(TRDocumentPickerContentTypeLocal, false);
    EXPECT_EQ(delegate->changes.size(), 1u);
    EXPECT_EQ(header.hierarchyView()->countOfItems(), 2u);

    header.onClickTabButton(header.tabButtoniCloud().get());
    EXPECT_EQ(delegate->changes.back(), (std::pair<int, int>{1, 2}));
    EXPECT_TRUE(header.isListingiCloudFiles());
    EXPECT_TRUE(header.tabButtonLocal()->isEnabled());
    EXPECT_FALSE(header.tabButtoniCloud()->isEnabled());
}

// Without content-type change there are no tabs and the title reaches the
// right edge less the inset; a tips text adds its height and 8.
TEST(DocumentPickerHeader, NoTabsAndTipsHeight) {
    auto delegate = std::make_shared<HeaderDelegate>();
    TRDocumentPickerHeaderView header(TRDocumentPickerContentTypeLocal, false, delegate);
    EXPECT_FALSE(header.tabButtonLocal());
    EXPECT_FALSE(header.tabButtoniCloud());
    header.setFrame(platform::Rect{0, 0, 390, 59});
    header.layoutIfNeeded();
    EXPECT_EQ(header.hierarchyView()->frame().x + header.hierarchyView()->frame().width, 382);
    EXPECT_EQ(header.heightThatFitsBoundSize(platform::Size{390, 500}), 59);
    header.setTips("Choose a file to attach.");
    const double h = header.heightThatFitsBoundSize(platform::Size{390, 500});
    EXPECT_GT(h, 59 + 8);
    header.setTips("");
    EXPECT_EQ(header.heightThatFitsBoundSize(platform::Size{390, 500}), 59);
}
