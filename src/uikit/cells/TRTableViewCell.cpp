/*
 * Gives table cells their common look: label fonts and colours from the current scheme, and a
 * background picked by a style number. The constructor styles the labels once and then applies the
 * background, which is either a stretched image or a plain coloured view. Later calls to
 * setBackgroundStyle change the background but do not style the labels again.
 * paintBackgroundForTable is a separate step that takes the table into account and sets the colour
 * behind those views.
 */
#include "uikit/cells/TRTableViewCell.h"

#include "foundation/image/KSImageNamed.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::TableViewCellStyle;

namespace {

// The flexible width and height let the stretched image follow the cell when its size changes, so
// one view serves rows of different heights.
std::shared_ptr<platform::View> trtvcStretchedImageView(const char* name) {
    auto view = KSUIImageView::initWithResizeableImage(KSImageNamed(name));
    view->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                              platform::ViewAutoresizingFlexibleHeight);
    return view;
}

// Null means that the style has no image, and setBackgroundStyle then looks for it among the
// styles made of colours and plain views. Styles 1 and 2 share an image here.
const char* trtvcBackgroundImageName(int32_t style) {
    switch (style) {
    case 1:
    case 2:
        return "cell_bg_default";
    case 3:
        return "cell_bg_input";
    case 4:
        return "cell_bg_single";
    case 5:
        return "cell_bg_white_box";
    case 7:
        return "cell_bg_default_noline";
    default:
        return nullptr;
    }
}

} // namespace

TRTableViewCell::TRTableViewCell(TableViewCellStyle style, int32_t backgroundStyle,
                                 std::string reuseIdentifier)
    : KSTableViewCell(style, std::move(reuseIdentifier)) {
    // Both system accessories are switched off, so a new cell shows none until one is set.
    setAccessoryType(platform::TableViewCellAccessoryType::None);
    setEditingAccessoryType(platform::TableViewCellAccessoryType::None);
    // Takes the style as an argument because setBackgroundStyle, which stores it in
    // backgroundStyle_, runs only afterwards.
    styleLabels(backgroundStyle);
    setBackgroundStyle(backgroundStyle);
}

TRTableViewCell::TRTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TRTableViewCell(style, TRTableViewCellBackgroundStyleDefault, std::move(reuseIdentifier)) {}

TRTableViewCell::TRTableViewCell(std::string reuseIdentifier)
    : TRTableViewCell(TableViewCellStyle::Default, TRTableViewCellBackgroundStyleDefault,
                      std::move(reuseIdentifier)) {}

void TRTableViewCell::paintBackgroundForTable(platform::TableViewCell& cell,
                                              const platform::TableView& table) {
    // Cells of other classes can share the table; the cast gives null for them and they keep their
    // own colour.
    auto* own = dynamic_cast<TRTableViewCell*>(&cell);
    if (!own)
        return;
    const int32_t style = own->backgroundStyle();
    // Styles 0 to 2 get the scheme's cell colour. The rest, such as 3 or 7, take the table's own
    // colour, so the area around their image blends with the table.
    if (style >= 0 && style <= 2)
        own->setBackgroundColor(TRUIResourceManager::currentScheme().cellBackgroundColor());
    else
        own->setBackgroundColor(table.backgroundColor());
}

// Colours and fonts are read from the scheme when this runs, so an existing cell does not follow a
// later scheme change by itself. The title label must exist, while the detail label may be null
// and is checked in each branch.
void TRTableViewCell::styleLabels(int32_t backgroundStyle) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    TableViewCellStyle style = this->style();
    bool valueStyle = style == TableViewCellStyle::Value1 || style == TableViewCellStyle::Value2;
    bool subtitle = style == TableViewCellStyle::Subtitle;
    platform::Label* title = textLabel();
    platform::Label* detail = detailTextLabel();
    for (platform::Label* label : {title, detail}) {
        if (!label)
            continue;
        label->setBackgroundColor(platform::Color::clearColor());
        label->setHighlightedTextColor(platform::Color::whiteColor());
    }
    title->setTextAlignment(platform::TextAlignment::Left);
    // Tested before the cell style, so a menu cell with a value layout still gets the menu
    // colours.
    if (backgroundStyle == TRTableViewCellBackgroundStyleMenu) {
        title->setTextColor(scheme.menuCellTitleColor());
        title->setFont(scheme.bigTextFont());
        if (detail) {
            detail->setTextColor(scheme.menuCellSubtitleColor());
            detail->setFont(subtitle ? scheme.menuCellSubtitleFont() : scheme.menuCellTitleFont());
            // A subtitle stands below the title and aligns left with it; in other layouts the
            // detail is a value at the right edge.
            detail->setTextAlignment(subtitle ? platform::TextAlignment::Left
                                              : platform::TextAlignment::Right);
        }
    } else if (valueStyle) {
        title->setTextColor(scheme.cellValueTitleColor());
        title->setFont(scheme.cellTitleFont());
        if (detail) {
            detail->setTextColor(scheme.cellValueColor());
            detail->setFont(scheme.cellDetailValueFont());
            detail->setTextAlignment(platform::TextAlignment::Right);
        }
    } else {
        title->setTextColor(scheme.cellDefaultTitleColor());
        title->setFont(scheme.cellTitleFont());
        if (detail) {
            detail->setTextColor(scheme.cellSubtitleColor());
            detail->setFont(subtitle ? scheme.cellDetailTitleFont() : scheme.cellDetailValueFont());
            detail->setTextAlignment(subtitle ? platform::TextAlignment::Left
                                              : platform::TextAlignment::Right);
        }
    }
}

void TRTableViewCell::setBackgroundStyle(int32_t style) {
    // Saves building the views again when a reused cell is given the style it already has. It also
    // means that a background view replaced by hand is not restored by setting the same style.
    if (style == backgroundStyle_)
        return;
    backgroundStyle_ = style;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // Styles with an image are finished inside this branch; the switch below handles only those
    // for which the name is null.
    if (const char* name = trtvcBackgroundImageName(style)) {
        setBackgroundView(trtvcStretchedImageView(name));
        setSelectedBackgroundView(trtvcStretchedImageView("cell_bg_selected"));
        // The extra view is for tables in multiple selection mode, where it stands in for the
        // usual selected background.
        if (style == TRTableViewCellBackgroundStyleMultiSelect)
            setMultipleSelectionBackgroundView(trtvcStretchedImageView("cell_bg_multi_select"));
        return;
    }
    switch (style) {
    case TRTableViewCellBackgroundStyleClear: {
        auto clear = std::make_shared<platform::View>();
        clear->setBackgroundColor(platform::Color::clearColor());
        setBackgroundView(clear);
        setSelectedBackgroundView(nullptr);
        // Nothing is drawn on selection, in keeping with the selected background removed just
        // above.
        setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        break;
    }
    case TRTableViewCellBackgroundStyleMenu: {
        // The background view is removed first, since an image left from an earlier style would
        // cover the colour set next.
        setBackgroundView(nullptr);
        setBackgroundColor(scheme.menuCellBGColor());
        // The selected state has its own colour, so it needs a view; the normal state gets by with
        // the cell's background colour.
        auto selected = std::make_shared<platform::View>();
        selected->setBackgroundColor(scheme.menuCellSelectedBGColor());
        setSelectedBackgroundView(selected);
        break;
    }
    case TRTableViewCellBackgroundStyleMenuSeperator:
        setBackgroundView(nullptr);
        setBackgroundColor(scheme.menuCellSectionSeperatorColor());
        setSelectedBackgroundView(nullptr);
        break;
    default: // 0 and unknown styles leave the background as it is
        break;
    }
}

// The view has no size but is not null, so the cell counts as having a custom accessory although
// nothing is visible. Passing null instead would leave it without one.
void TRTableViewCell::setDummyAccreesoryView() {
    setAccessoryView(std::make_shared<platform::View>(platform::Rect{0, 0, 0, 0}));
}
