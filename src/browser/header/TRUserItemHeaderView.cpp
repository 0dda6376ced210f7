/*
 * Runs a header that switches between favourites, tags and search, and keeps its tab buttons,
 * breadcrumb and search field in step with the chosen type. A tab tap or an outside call ends in
 * one type-switching method, which picks the levels, refreshes the description, sets alphas, lays
 * out and then tells the delegate. Layout reads those alphas to decide what takes up room, so
 * visibility has to be set before it runs. Typed text takes a second path: it is sorted into
 * keywords or a bracketed expression, restyled if needed, and reported to the delegate.
 */
#include "browser/header/TRUserItemHeaderView.h"

#include <algorithm>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/TRStyledText.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kUserHeaderAnimationDuration = 0.25;
constexpr double kUserHeaderEdgeInset = 8;
constexpr double kUserHeaderSearchHeight = 36;
constexpr double kUserHeaderBreadcrumbHeight = 18;
constexpr double kUserHeaderDescriptionHeight = 14;
constexpr double kUserHeaderExpressionFontSize = 16;
constexpr double kUserHeaderSearchBGSide = 10;
constexpr double kUserHeaderSearchBGRadius = 2;
constexpr double kUserHeaderSearchBGGrey = 0.451;
constexpr double kUserHeaderFieldTint = 0.969;

std::string userHeaderLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// "[" and "]" both: a condition expression rather than keywords.
bool userHeaderIsExpressionText(const std::string& text) {
    // Only the presence of both characters counts, so "[a" is still keywords and turns into an
    // expression once "]" is typed.
    return text.find('[') != std::string::npos && text.find(']') != std::string::npos;
}

std::shared_ptr<KSImage> userHeaderSearchBackground(const platform::Color& color) {
    auto image = KSImageProcess::imageOfRoundRectWithSizeRadiusColor(
        KSGSize{kUserHeaderSearchBGSide, kUserHeaderSearchBGSide}, kUserHeaderSearchBGRadius,
        color);
    // With a side of 10 the caps are 10 / 2 - 1 = 4 on every edge, which leaves a 2-point middle
    // to stretch. The corner radius of 2 lies inside the caps, so the corners keep their shape at
    // any size.
    const double cap = kUserHeaderSearchBGSide / 2 - 1;
    return KSImageProcess::resizableImageIfPossibleWithCapInsets(image,
                                                                 KSGEdgeInsets{cap, cap, cap, cap});
}

} // namespace

// Passes the callbacks of the search field and the keyboard accessory on to the header. Being a
// separate object, it can be handed out as a shared pointer while the header is still being
// constructed and has no owner yet. The pointer back is raw because a shared one would form a
// cycle with the header's own pointer to the relay.
class TRUserItemHeaderView::FieldRelay : public TRSearchTextFieldDelegate,
                                         public TRKeyboardButtonAccessoryViewDelegate {
public:
    explicit FieldRelay(TRUserItemHeaderView* header) : header_(header) {}
    void textFieldDidChangeText(TRSearchTextField& field) override {
        header_->textFieldDidChangeText(field);
    }
    bool textFieldShouldReturn(platform::TextField& field) override {
        return header_->textFieldShouldReturn(field);
    }
    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView&) override {
        return header_->currentInputViewForAccessoryView();
    }

private:
    TRUserItemHeaderView* header_; // owns the relay
};

TRUserItemHeaderView::TRUserItemHeaderView(
    const std::shared_ptr<platform::View>& inputAccessoryView,
    const std::shared_ptr<TRUserItemHeaderViewDelegate>& delegate)
    : TRHierarchyHeaderView(delegate) {
    (void)inputAccessoryView; // the expression keys take its place
    // The relay comes first because the search views take it as their delegate. The search views
    // and tabs must both exist before the first type is set, since that switch changes their
    // alphas and frames without null checks.
    fieldRelay_ = std::make_shared<FieldRelay>(this);
    makeSearchViews();
    makeTabButtons();
    contentTypeBeforeSearch_ = 0;
    setContentTypeAnimated(TRUserItemContentTypeFavorites, false);
}

TRUserItemHeaderView::~TRUserItemHeaderView() = default;

// Null when no delegate is set or when it does not implement this header's own interface, so
// callers test the result each time.
std::shared_ptr<TRUserItemHeaderViewDelegate> TRUserItemHeaderView::userItemDelegate() const {
    return std::dynamic_pointer_cast<TRUserItemHeaderViewDelegate>(delegate());
}

void TRUserItemHeaderView::makeSearchViews() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const double grey = kUserHeaderSearchBGGrey;
    // Grey is the normal image and white the highlighted one. The highlighted flag also serves as
    // the record of whether the field is in expression mode, which highlightSearchField reads
    // back.
    searchInputFiledBackgroundView_ = std::make_shared<platform::ImageView>(
        userHeaderSearchBackground(platform::Color{grey, grey, grey, 1}),
        userHeaderSearchBackground(platform::Color::whiteColor()));
    searchInputFiledBackgroundView_->setHighlighted(false);
    addSubview(searchInputFiledBackgroundView_);

    searchInputField_ = std::make_shared<TRSearchTextField>(platform::Rect{}, false);
    searchInputField_->setDelegate(fieldRelay_);
    searchInputField_->setFont(scheme.bigTextFont());
    searchInputField_->setTextColor(platform::Color::whiteColor());
    platform::TextInputTraits& traits = searchInputField_->traits();
    traits.spellCheckingType = 1;
    traits.smartQuotesType = 1;
    traits.smartDashesType = 1;
    searchInputField_->setPlaceholder(userHeaderLocalized("MyMap_Search_Placehoder"));
    const double tint = kUserHeaderFieldTint;
    searchInputField_->setTintColor(platform::Color{tint, tint, tint, 1});
    searchInputField_->setLeftViewAsImage(KSImageNamed("mymap_search_box_icon"));
    searchInputField_->setInputAccessoryView(
        scheme.expressionKeyboardAccessoryViewWithDelagte(fieldRelay_));
    searchInputFiledBackgroundView_->addSubview(searchInputField_);
    // Image views ignore touches by default on this kind of UI toolkit, and the field inside would
    // then get none.
    searchInputFiledBackgroundView_->setUserInteractionEnabled(true);
}

void TRUserItemHeaderView::makeTabButtons() {
    auto make = [&](const char* image, const char* title) {
        return makeTabButton(image, title, kTabButtonSide,
                             [this](platform::Button& sender) { onClickTabButton(sender); });
    };
    tabButtonFavorite_ = make("mymap_tab_fav", "MyMap_Tab_Fav_Title");
    tabButtonTag_ = make("mymap_tab_tag", "MyMap_Tab_Tag_Title");
    tabButtonSearch_ = make("mymap_tab_search", "MyMap_Tab_Search_Title");
}

// ---- Content type ----

void TRUserItemHeaderView::setContentTypeAnimated(TRUserItemContentType type, bool animated) {
    setContentTypeWithHierarchyItemsAnimated(type, {}, animated);
}

// Gives the starting levels for a type, or none to leave the breadcrumb as it is. Going
// favourites, search, favourites returns none, so the user lands on the level they left. Going
// favourites, search, tags returns the tags root, because the remembered type differs from the new
// one. Entering search also returns none, which is what preserves the levels for the way back.
std::vector<TRHierarchyItemPtr>
TRUserItemHeaderView::levelsForContentType(TRUserItemContentType oldType,
                                           TRUserItemContentType newType) const {
    const bool backFromSearch =
        oldType == TRUserItemContentTypeSearch && contentTypeBeforeSearch_ == newType;
    if (newType == TRUserItemContentTypeTag && !backFromSearch)
        return {TRUserCategory::categoryWithID(TRUserCategoryIDTags)};
    if (newType == TRUserItemContentTypeFavorites && !backFromSearch)
        return {TRUserCategory::userRootCategory()};
    return {};
}

void TRUserItemHeaderView::setContentTypeWithHierarchyItemsAnimated(
    TRUserItemContentType type, const std::vector<TRHierarchyItemPtr>& items, bool animated) {
    const TRUserItemContentType oldType = contentType_;
    // Asking for the current type does nothing, and any items passed along are ignored as well.
    if (type == oldType)
        return;
    // The old type cannot be search here, as equal types have already returned, so this remembers
    // a type that has levels to go back to.
    if (type == TRUserItemContentTypeSearch)
        contentTypeBeforeSearch_ = oldType;
    // Levels given by the caller win over the defaults, even on the way back from search.
    std::vector<TRHierarchyItemPtr> levels =
        items.empty() ? levelsForContentType(oldType, type) : items;
    contentType_ = type;
    if (!levels.empty())
        setItemsAnimated(levels, animated);
    // Has to follow the new type and levels, because the text depends on which level is now
    // listed.
    updateDescription();
    // Alphas first, then frames: the layout treats an alpha of 0 as hidden. Running both in one
    // block lets the fade and the movement share one animation.
    auto changes = [this, type] {
        updateUIVisibilityForContentType(type);
        customLayoutSubviews();
    };
    if (animated)
        platform::View::animateWithDurationAnimations(kUserHeaderAnimationDuration, changes);
    else
        changes();
    if (type == TRUserItemContentTypeSearch)
        searchInputField_->becomeFirstResponder();
    else
        searchInputField_->resignFirstResponder();
    // Told last, so a delegate that queries the header finds the new type and levels in place.
    if (auto d = userItemDelegate())
        d->headerViewDidChangeContentTypeFromToAnimated(*this, oldType, type, animated);
}

void TRUserItemHeaderView::updateDescription() {
    // Stays empty for levels other than the two roots, and customLayoutSubviews then gives the
    // label no width.
    std::string text;
    if (isListingUserCategoryOfID(TRUserCategoryIDUserRoot))
        text = userHeaderLocalized("MyMap_Fav_Root_Desc");
    else if (isListingAllTags())
        text = userHeaderLocalized("MyMap_Tag_Root_Desc");
    descriptionLabel()->setText(text);
}

bool TRUserItemHeaderView::isListingUserCategoryOfID(uint64_t itemID) const {
    if (!isListingFavorites())
        return false;
    // The base version is named on purpose, as this class's override answers nil during search.
    // The cast gives null for a nil level or one that is not a category, and both count as no
    // match.
    auto* category =
        dynamic_cast<TRUserCategory*>(TRHierarchyHeaderView::currentListingItem().get());
    return category && category->itemID() == itemID;
}

bool TRUserItemHeaderView::isListingAllTags() const {
    if (!isListingTag())
        return false;
    auto* category =
        dynamic_cast<TRUserCategory*>(TRHierarchyHeaderView::currentListingItem().get());
    return category && category->itemID() == TRUserCategoryIDTags;
}

// Nil during search, although the breadcrumb still holds its levels for the return.
TRHierarchyItemPtr TRUserItemHeaderView::currentListingItem() const {
    if (isSearching())
        return nullptr;
    return TRHierarchyHeaderView::currentListingItem();
}

// One handler serves the three tabs and tells them apart by object identity; a control that is
// none of them is ignored.
void TRUserItemHeaderView::onClickTabButton(platform::Control& sender) {
    if (&sender == tabButtonFavorite_.get())
        setContentTypeAnimated(TRUserItemContentTypeFavorites, true);
    else if (&sender == tabButtonTag_.get())
        setContentTypeAnimated(TRUserItemContentTypeTag, true);
    else if (&sender == tabButtonSearch_.get())
        setContentTypeAnimated(TRUserItemContentTypeSearch, true);
}

void TRUserItemHeaderView::updateUIVisibilityForContentType(TRUserItemContentType type) {
    // The range test relies on favourites being the lowest and search the highest value of the
    // type.
    if (type < TRUserItemContentTypeFavorites || type > TRUserItemContentTypeSearch)
        return;
    const bool searching = type == TRUserItemContentTypeSearch;
    // The tab of the current type is hidden, so the user sees only the types they can switch to.
    tabButtonFavorite_->setAlpha(type == TRUserItemContentTypeFavorites ? 0 : 1);
    tabButtonTag_->setAlpha(type == TRUserItemContentTypeTag ? 0 : 1);
    tabButtonSearch_->setAlpha(searching ? 0 : 1);
    searchInputFiledBackgroundView_->setAlpha(searching ? 1 : 0);
    searchInputField_->setAlpha(searching ? 1 : 0);
    setHierarchyUIVisibile(!searching);
}

// ---- Search text ----

void TRUserItemHeaderView::highlightSearchField(bool expression) {
    // Called on each text change, so it acts only when the mode flips. Without this test, typing
    // plain keywords would reset the font, colour and text at every keystroke.
    if (expression == searchInputFiledBackgroundView_->isHighlighted())
        return;
    if (expression) {
        searchInputField_->setTintColor(platform::Color{0, 0, 0, 1});
    } else {
        // Runs only on the way from expression to keywords, when coloured runs may be left over.
        clearAllStyleOfSearchTextField();
        searchInputField_->setTintColor(platform::Color::whiteColor());
    }
    searchInputFiledBackgroundView_->setHighlighted(expression);
}

void TRUserItemHeaderView::textFieldDidChangeText(TRSearchTextField& field) {
    // Marked text is an input method's unfinished composition. Restyling would replace the text
    // under it, so styling and the delegate call both wait for a change without marked text.
    if (auto marked = field.markedTextRange(); marked && marked->length() > 0)
        return;
    const std::string text = field.text();
    const bool expression = userHeaderIsExpressionText(text);
    highlightSearchField(expression);
    if (expression)
        updateInputTextWithExpressionStylesByText(text);
    if (auto d = userItemDelegate())
        d->headerViewDidChangeSearchText(*this);
}

// A nil text clears the field in any content type and leaves the keyboard focus alone. A non-nil
// text is taken only while searching, and gives up the focus once it is set. This method does not
// call the delegate itself.
void TRUserItemHeaderView::setSearchText(const std::optional<std::string>& text) {
    if (text && !isSearching())
        return;
    if (text && userHeaderIsExpressionText(*text)) {
        highlightSearchField(true);
        updateInputTextWithExpressionStylesByText(text);
        searchInputField_->resignFirstResponder();
        return;
    }
    // Comes before the new text, because leaving expression mode writes the old text back into the
    // field.
    highlightSearchField(false);
    searchInputField_->setText(text.value_or(""));
    if (text)
        searchInputField_->resignFirstResponder();
}

bool TRUserItemHeaderView::textFieldShouldReturn(platform::TextField& field) {
    auto d = userItemDelegate();
    // The delegate can refuse by returning false, which keeps the keyboard up; without a delegate
    // the return key is accepted.
    if (d && !d->headerViewShouldReturnSearchText(*this))
        return false;
    field.resignFirstResponder();
    return true;
}

platform::View* TRUserItemHeaderView::currentInputViewForAccessoryView() {
    return searchInputField_.get();
}

void TRUserItemHeaderView::clearAllStyleOfSearchTextField() {
    const std::string text = searchInputField_->text();
    searchInputField_->setFont(TRUIResourceManager::currentScheme().bigTextFont());
    searchInputField_->setTextColor(platform::Color::whiteColor());
    // The coloured runs go; the text stays.
    searchInputField_->setText(text);
}

void TRUserItemHeaderView::updateInputTextWithExpressionStylesByText(
    const std::optional<std::string>& text) {
    // Stops a nested pass if setting the text below reports a change that leads back here.
    if (isUpdatingAttributeText_)
        return;
    isUpdatingAttributeText_ = true;
    std::optional<DTAttributedString> styled;
    if (text && !text->empty()) {
        auto expression = DTExpression::expressionWithStringGramma(
            *text, DTExpressionComplexConditionGramma::sharedGramma());
        // Text that does not parse leaves styled empty and is shown as plain text further down, so
        // a half-typed expression is kept.
        if (expression)
            styled = expression->defaultAttributedStringWithFontNameFontSize(
                searchInputField_->font().family, kUserHeaderExpressionFontSize);
    }
    if (styled) {
        // Length and selection are read before the new text goes in, since replacing it can move
        // the caret.
        const int64_t oldLength = int64_t(KSString::length(searchInputField_->text()));
        const platform::TextRange selection = searchInputField_->selectedTextRange();
        searchInputField_->setAttributedText(
            TRAttributedTextOfStyledString(*styled, searchInputField_->font()));
        // The old selection fits only if the length is unchanged. With the caret at 5 in a text of
        // 9, a styled text of 9 puts it back at 5, while one of 11 leaves it where the field set
        // it.
        if (int64_t(KSString::length(styled->string)) == oldLength) {
            // To the start first, so that the field scrolls back to the caret.
            searchInputField_->setSelectedTextRange(platform::TextRange{0, 0});
            searchInputField_->setSelectedTextRange(selection);
        }
    } else {
        searchInputField_->setText(text.value_or(""));
    }
    isUpdatingAttributeText_ = false;
}

// ---- Size and layout ----

double TRUserItemHeaderView::heightThatFitsBoundSize(platform::Size size) {
    const double width = size.width;
    const std::string tips = tipsLabel()->text();
    if (tips.empty())
        return kBaseHeight;
    // The 16 is the 8-point inset on both sides, so the tips wrap at the width
    // customLayoutSubviews gives them. With width 320 and no padding they get 304; if they then
    // need 14 points, the result is the base height plus 22. The extra 8 matches what the layout
    // adds below y. Change both methods together.
    const double fitWidth =
        std::max(width - 16 - contentPaddingLeft() - contentPaddingRight(), 0.0);
    const double height = tipsLabel()->sizeThatFits(platform::Size{fitWidth, 0}).height;
    if (height <= 0)
        return kBaseHeight;
    return kBaseHeight + height + 8;
}

// Works inwards from the edges: tips push y down, the upper-level button moves left, the tabs move
// right, and what remains goes to the search field or the title and breadcrumb.
void TRUserItemHeaderView::customLayoutSubviews() {
    const platform::Rect b = bounds();
    double y = std::min(contentPaddingTop(), b.height);
    double left = b.x + contentPaddingLeft() + kUserHeaderEdgeInset;
    double right = b.x + b.width - contentPaddingRight() - kUserHeaderEdgeInset;

    if (!tipsLabel()->text().empty()) {
        platform::Size size = tipsLabel()->sizeThatFits(platform::Size{right - left, 0});
        tipsLabel()->setFrame(platform::Rect{left, y + 4, right - left, size.height});
        y += size.height + 8;
    }

    const auto& upper = buttonUpperLevel();
    const platform::Size upperSize{upper->bounds().width, upper->bounds().height};
    if (upper->alpha() > 0) {
        upper->setCenter(platform::Point{left + upperSize.width / 2, y + 3 + upperSize.height / 2});
        left += upperSize.width + 4;
    } else {
        // A hidden button is parked with its right edge on the header's left bound, so an animated
        // change slides it in or out.
        upper->setCenter(platform::Point{b.x - upperSize.width / 2, y + 3 + upperSize.height / 2});
    }

    // Visible tabs are placed from the right edge inwards, search first. With bounds 320 wide, no
    // padding and two visible tabs 30 wide, right goes 312, 282, 252, then 236 after the gap. If
    // left is 8, the middle gets 228. Hidden tabs wait just beyond the right bound.
    bool placedTab = false;
    for (const auto& tab : {tabButtonSearch_, tabButtonTag_, tabButtonFavorite_}) {
        const platform::Size size{tab->bounds().width, tab->bounds().height};
        if (tab->alpha() > 0) {
            tab->setCenter(platform::Point{right - size.width / 2, y + 3 + size.height / 2});
            right -= size.width;
            placedTab = true;
        } else {
            tab->setCenter(
                platform::Point{b.x + b.width + size.width / 2, y + 3 + size.height / 2});
        }
    }
    if (placedTab)
        right -= 16;

    const double width = std::max(right - left, 0.0);
    // Shares its column with the title and breadcrumb, as the content type decides by alpha which
    // of them shows. It must be placed before y moves past the title.
    searchInputFiledBackgroundView_->setFrame(
        platform::Rect{left, y + 8, width, kUserHeaderSearchHeight});
    // In the background view's coordinates, hence the fixed origin and no left or y.
    searchInputField_->setFrame(
        platform::Rect{4, 2, std::max(width - 8, 0.0), kUserHeaderSearchHeight - 4});

    platform::Size titleSize = titleLabel()->sizeThatFits(platform::Size{width, 0});
    titleLabel()->setFrame(platform::Rect{left, y + 2, width, titleSize.height});
    y += titleSize.height + 2;

    hierarchyView()->setFrame(platform::Rect{left, y, width, kUserHeaderBreadcrumbHeight});

    // The description sits on the same row as the breadcrumb, so it gets a width only while there
    // is a single level.
    const bool showDescription = descriptionLabel()->alpha() > 0 &&
                                 !descriptionLabel()->text().empty() &&
                                 hierarchyView()->countOfItems() == 1;
    descriptionLabel()->setFrame(
        platform::Rect{left, y, showDescription ? width : 0, kUserHeaderDescriptionHeight});
}
