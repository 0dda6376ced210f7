/*
 * Shows a set of operation buttons, either in one line that scrolls by pages or wrapped into rows.
 * The buttons are kept in the order they were added, each carrying its operation's ID as its tag.
 * Changes to buttons, sizes or mode only ask for a new layout, and layoutSubviews then derives the
 * frames, content size and page count together. The scroll view and page control do not exist
 * until the first operation is added, so code that uses them has to allow for that.
 */
#include "uikit/controls/TROperationListView.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSDevice.h"
#include "uikit/extension/KSUIButtonExtension.h"

using platform::Rect;
using platform::Size;

TROperationListView::TROperationListView(
    const Rect& frame, const std::shared_ptr<TROperationListViewDelegate>& delegate)
    : View(frame), delegate_(delegate) {
    setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                        platform::ViewAutoresizingFlexibleHeight);
    // A window within one point of 320 wide gets the narrower buttons.
    bool narrow = std::abs(KSDevice::currentDeviceWindowWidth() - 320) <= 1;
    buttonSize_ = narrow ? Size{49, 40} : Size{58, 40};
    // Layout sets the frames of the scroll view and page control itself.
    setAutoresizesSubviews(false);
}

void TROperationListView::setButtonEdgeMargin(const platform::EdgeInsets& margin) {
    margin_ = margin;
    setNeedsLayout();
}

// Existing buttons take the new size at the next layout, but keep the font chosen when they were
// added.
void TROperationListView::setButtonSize(Size size) {
    buttonSize_ = size;
    setNeedsLayout();
}

// Going multiline leaves a single page, so the next layout also brings the page control back to
// page 0.
void TROperationListView::setEnableMultiline(bool multiline) {
    if (multiline == multiline_)
        return;
    multiline_ = multiline;
    setNeedsLayout();
}

// Makes both parts together, so layoutSubviews needs to test only the scroll view before using
// either.
void TROperationListView::makeScrollParts() {
    Rect b = bounds();
    scrollView_ = std::make_shared<platform::ScrollView>(b);
    scrollView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                     platform::ViewAutoresizingFlexibleHeight);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setUserInteractionEnabled(true);
    scrollView_->setMultipleTouchEnabled(false);
    scrollView_->setDirectionalLockEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setDelegate(std::dynamic_pointer_cast<platform::ScrollViewDelegate>(sharedView()));
    scrollView_->setBackgroundColor(platform::Color::white(66 / 255.0));
    addSubview(scrollView_);

    pageControl_ = std::make_shared<platform::PageControl>();
    pageControl_->setFrame(Rect{0, b.height - 20, b.width, 20});
    pageControl_->setHidesForSinglePage(true);
    pageControl_->setNumberOfPages(1);
    pageControl_->setCurrentPage(0);
    // The page control shows the page but does not turn it; paging is done by dragging.
    pageControl_->setUserInteractionEnabled(false);
    pageControl_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                      platform::ViewAutoresizingFlexibleTopMargin);
    addSubview(pageControl_);
}

// IDs are not checked for duplicates: adding one twice gives two buttons that report the same
// operation.
void TROperationListView::addOperationWithImageNamedTitleOperationID(const std::string& imageName,
                                                                     const std::string& title,
                                                                     int32_t operationID) {
    if (!scrollView_) {
        buttons_.reserve(10);
        makeScrollParts();
    }
    // A width of 49 gives size 9, and 58 gives size 10.
    platform::Font font = platform::Font::systemFont(buttonSize_.width < 58 ? 9 : 10);
    auto button = KSUIButton::topbuttonWithImageTitleFontWidthHeightGapY(
        KSImageNamed(imageName), title, font, buttonSize_.width, buttonSize_.height, 0);
    // The action holds a plain pointer, since a shared one stored in the button's own action would
    // keep the button alive for ever.
    platform::Button* raw = button.get();
    button->addTargetActionForControlEvents(
        this,
        [this, raw](platform::Control&, const platform::Event*) { handleClickOperation(*raw); },
        platform::ControlEventTouchUpInside);
    button->setAutoresizingMask(platform::ViewAutoresizingFlexibleRightMargin |
                                platform::ViewAutoresizingFlexibleBottomMargin);
    button->setTag(operationID);
    button->setTitleColorForState(platform::Color{1, 1, 1, 1}, platform::ControlStateNormal);
    buttons_.push_back(button);
    scrollView_->addSubview(button);
    setNeedsLayout();
}

// Removes the first button with this ID; an unknown ID changes nothing.
void TROperationListView::removeOperationOfID(int64_t operationID) {
    auto it = std::find_if(buttons_.begin(), buttons_.end(),
                           [&](const auto& b) { return b->tag() == operationID; });
    if (it == buttons_.end())
        return;
    (*it)->removeFromSuperview();
    buttons_.erase(it);
    setNeedsLayout();
}

void TROperationListView::removeAllOperations() {
    for (const auto& button : buttons_)
        button->removeFromSuperview();
    // The scroll view and page control stay, ready for the next operation.
    buttons_.clear();
    setNeedsLayout();
}

void TROperationListView::handleClickOperation(platform::Button& button) {
    if (auto d = delegate_.lock())
        d->listViewDidClickOperationOfID(*this, button.tag());
}

// Rounds up to whole pages: 7 cells of 64 are 448 points, which makes 2 pages at 320. No buttons
// give 0 pages, and a zero width is answered before it can divide.
int64_t TROperationListView::numberOfPagesForWidth(double width) const {
    if (multiline_)
        return 1;
    if (width == 0)
        return 0;
    return int64_t(std::ceil(cellWidth() * double(buttons_.size()) / width));
}

int64_t TROperationListView::numberOfRowsForWidth(double width) const {
    if (!multiline_)
        return 1;
    // A row takes at least one button, however narrow the view. At 320 with cells of 64 it takes
    // 5, so 7 buttons need (7 + 4) / 5 = 2 rows.
    int64_t perRow = cellWidth() == 0 ? 1 : int64_t(std::floor(width / cellWidth()));
    if (perRow <= 0)
        perRow = 1;
    return (int64_t(buttons_.size()) + perRow - 1) / perRow;
}

Size TROperationListView::contentSizeForWidth(double width) const {
    if (width == 0 || buttons_.empty())
        return Size{};
    if (multiline_)
        return Size{width, cellHeight() * double(numberOfRowsForWidth(width))};
    // The width is whole pages, not just the buttons' extent, so that paging can stop with the
    // last page in full view: 2 pages of 320 give 640 even if the buttons end at 448.
    return Size{double(numberOfPagesForWidth(width)) * width, cellHeight()};
}

double TROperationListView::bestHeightThatFitsWidth(double width) {
    double height = contentSizeForWidth(width).height;
    // Room for the page control, which is 20 high; a single page goes without it.
    if (!multiline_ && numberOfPagesForWidth(width) >= 2)
        height += 20;
    return height;
}

int64_t TROperationListView::currentPageForWidth(double width) const {
    // Before it has a width the view shows its first page.
    if (multiline_ || !scrollView_ || width <= 0)
        return 0;
    // The page counts as turned once the offset reaches its start: at a width of 320, an offset of
    // 319 is still page 0 and 320 is page 1.
    return int64_t(std::floor(scrollView_->contentOffset().x / width));
}

void TROperationListView::updateCurrentPage() {
    if (pageControl_)
        pageControl_->setCurrentPage(currentPageForWidth(bounds().width));
}

void TROperationListView::scrollViewDidEndDraggingWillDecelerate(platform::ScrollView&,
                                                                 bool decelerate) {
    // If the scroll view is still slowing down, the page is read in scrollViewDidEndDecelerating
    // instead, once it has come to rest.
    if (!decelerate)
        updateCurrentPage();
}

void TROperationListView::scrollViewDidEndDecelerating(platform::ScrollView&) {
    updateCurrentPage();
}

void TROperationListView::layoutSubviews() {
    View::layoutSubviews();
    if (!scrollView_)
        return;
    const Rect b = bounds();
    scrollView_->setFrame(b);
    pageControl_->setFrame(Rect{0, b.height - 20, b.width, 20});
    Size content = contentSizeForWidth(b.width);
    if (!(scrollView_->contentSize() == content))
        scrollView_->setContentSize(content);
    int64_t pages = numberOfPagesForWidth(b.width);
    if (pageControl_->numberOfPages() != pages)
        pageControl_->setNumberOfPages(pages);
    // Removing operations or widening the view can leave the current page past the end. With 2
    // pages cut to 1, page 1 becomes 0; with no pages left the result is also 0.
    if (pageControl_->currentPage() != 0 && pageControl_->currentPage() >= pages)
        pageControl_->setCurrentPage(std::max<int64_t>(pages - 1, 0));
    double x = 0, rowOffset = 0;
    for (const auto& button : buttons_) {
        // Wraps before a cell that would pass the right edge: with cells of 64 in 320 the fifth
        // ends exactly at 320 and stays, and the sixth starts a new row. The x > 0 test keeps a
        // cell wider than the view from leaving an empty row above it. In a single line x simply
        // runs on into the following pages.
        if (multiline_ && x > 0 && x + cellWidth() > b.width) {
            x = 0;
            rowOffset += cellHeight();
        }
        button->setFrame(
            Rect{margin_.left + x, margin_.top + rowOffset, buttonSize_.width, buttonSize_.height});
        x += cellWidth();
    }
}
