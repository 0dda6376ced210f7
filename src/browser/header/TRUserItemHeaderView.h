#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/header/TRHierarchyHeaderView.h"
#include "browser/search/TRSearchTextField.h"
#include "ui/Button.h"
#include "ui/ImageView.h"

class TRUserItemHeaderView;

// What the item browser lists.
using TRUserItemContentType = int32_t;
inline constexpr TRUserItemContentType TRUserItemContentTypeFavorites = 1;
inline constexpr TRUserItemContentType TRUserItemContentTypeTag = 2;
inline constexpr TRUserItemContentType TRUserItemContentTypeSearch = 3;

class TRUserItemHeaderViewDelegate : public TRHierarchyHeaderViewDelegate {
public:
    virtual void headerViewDidChangeContentTypeFromToAnimated(TRUserItemHeaderView& header,
                                                              TRUserItemContentType from,
                                                              TRUserItemContentType to,
                                                              bool animated) = 0;
    virtual void headerViewDidChangeSearchText(TRUserItemHeaderView& header) = 0;
    // NO keeps the keyboard.
    virtual bool headerViewShouldReturnSearchText(TRUserItemHeaderView& header) = 0;
};

// The item browser's header: the hierarchy header with tabs for folders,
// tags and search, and a search field that colours expressions while they
// are typed. Its content type and breadcrumb are the browser's position.
// Main thread only.
class TRUserItemHeaderView : public TRHierarchyHeaderView {
public:
    static constexpr double kTabButtonSide = 48;
    static constexpr double kBaseHeight = 59;

    // The accessory view passed in is replaced by the expression keys.
    TRUserItemHeaderView(const std::shared_ptr<platform::View>& inputAccessoryView,
                         const std::shared_ptr<TRUserItemHeaderViewDelegate>& delegate);
    ~TRUserItemHeaderView() override;

    std::shared_ptr<TRUserItemHeaderViewDelegate> userItemDelegate() const;

    void setContentTypeAnimated(TRUserItemContentType type, bool animated);
    // Empty levels: the tree's root, or the path kept across a search.
    void setContentTypeWithHierarchyItemsAnimated(TRUserItemContentType type,
                                                  const std::vector<TRHierarchyItemPtr>& items,
                                                  bool animated);
    TRUserItemContentType contentType() const { return contentType_; }
    TRUserItemContentType contentTypeBeforeSearch() const { return contentTypeBeforeSearch_; }
    bool isSearching() const { return contentType_ == TRUserItemContentTypeSearch; }
    bool isListingFavorites() const { return contentType_ == TRUserItemContentTypeFavorites; }
    bool isListingTag() const { return contentType_ == TRUserItemContentTypeTag; }
    bool isListingUserCategoryOfID(uint64_t itemID) const;
    bool isListingAllTags() const;
    // Nil while searching.
    TRHierarchyItemPtr currentListingItem() const;

    std::string searchText() const { return searchInputField_->text(); }
    // Nil clears; a text is taken only while searching.
    void setSearchText(const std::optional<std::string>& text);

    double heightThatFitsBoundSize(platform::Size size) override;

    void updateUIVisibilityForContentType(TRUserItemContentType type);
    void customLayoutSubviews() override;
    void clearAllStyleOfSearchTextField();
    void updateInputTextWithExpressionStylesByText(const std::optional<std::string>& text);

    void textFieldDidChangeText(TRSearchTextField& field);
    bool textFieldShouldReturn(platform::TextField& field);
    platform::View* currentInputViewForAccessoryView();
    void onClickTabButton(platform::Control& sender);

    const std::shared_ptr<TRSearchTextField>& searchInputField() const { return searchInputField_; }
    const std::shared_ptr<platform::ImageView>& searchInputFiledBackgroundView() const {
        return searchInputFiledBackgroundView_;
    }
    const std::shared_ptr<platform::Button>& tabButtonFavorite() const {
        return tabButtonFavorite_;
    }
    const std::shared_ptr<platform::Button>& tabButtonTag() const { return tabButtonTag_; }
    const std::shared_ptr<platform::Button>& tabButtonSearch() const { return tabButtonSearch_; }

    std::string className() const override { return "TRUserItemHeaderView"; }

private:
    class FieldRelay;

    void makeSearchViews();
    void makeTabButtons();
    std::vector<TRHierarchyItemPtr> levelsForContentType(TRUserItemContentType oldType,
                                                         TRUserItemContentType newType) const;
    void updateDescription();
    void highlightSearchField(bool expression);

    bool isUpdatingAttributeText_ = false;
    TRUserItemContentType contentType_ = 0;
    TRUserItemContentType contentTypeBeforeSearch_ = 0;
    std::shared_ptr<TRSearchTextField> searchInputField_;
    std::shared_ptr<platform::ImageView> searchInputFiledBackgroundView_;
    std::shared_ptr<platform::Button> tabButtonFavorite_;
    std::shared_ptr<platform::Button> tabButtonTag_;
    std::shared_ptr<platform::Button> tabButtonSearch_;
    // The field and the expression keys hold their delegates weakly; the
    // header owns the relay that forwards to it.
    std::shared_ptr<FieldRelay> fieldRelay_;
};
