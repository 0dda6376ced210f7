/*
 * Lays out one picture of search fields, distance labels and item browser headers, stacked at
 * fixed heights under captions. The placemarks are made in memory and this code adds none of them
 * to a store. Small helpers create each view and add it to the root, and searchFieldItem then
 * gives it its content. The order matters at the end: the keyboard focus is set last, after the
 * searching header has been set up.
 */
#include "app/screens/TRScreenGalleryBrowserSearch.h"

#include <memory>
#include <string>

#include "browser/header/TRUserItemHeaderView.h"
#include "browser/search/TRPlaceDistanceView.h"
#include "browser/search/TRSearchTextField.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Color.h"
#include "ui/Label.h"

namespace TRScreenGalleryBrowserSearch {

using platform::Color;
using platform::Font;
using platform::Label;
using platform::Rect;
using platform::View;

namespace {

const Color kSearchGalleryInk{0.16, 0.18, 0.22, 1};
const Color kSearchGalleryHeaderGround{0.17, 0.19, 0.23, 1};

void searchGalleryCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{16, y, 358, 20});
    label->setText(text);
    label->setFont(Font::boldSystemFont(13));
    label->setTextColor(kSearchGalleryInk);
    root.addSubview(label);
}

// The coordinate is the same for every place, as the fields are told apart by title. An empty
// title gives the untitled case.
std::shared_ptr<TRUserPlacemark> searchGalleryPlace(const std::string& title) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.37, 8.54}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(title);
    return place;
}

// Returns a bare field; the caller adds the left view and then an item or a text.
std::shared_ptr<TRSearchTextField> searchGalleryField(View& root, double y) {
    auto field = std::make_shared<TRSearchTextField>(Rect{16, y, 358, 36});
    field->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    field->setBackgroundColor(Color::whiteColor());
    root.addSubview(field);
    return field;
}

// There is no list behind these headers, so changes are ignored, and a return in the search text
// is simply accepted.
class SearchGalleryHeaderDelegate : public TRUserItemHeaderViewDelegate {
public:
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView&) override {}
    void headerViewDidClickToChangeHierarchyToItemWithSubitem(TRHierarchyHeaderView&,
                                                              const TRHierarchyItemPtr&,
                                                              const TRHierarchyItemPtr&) override {}
    void headerViewDidChangeContentTypeFromToAnimated(TRUserItemHeaderView&, int32_t, int32_t,
                                                      bool) override {}
    void headerViewDidChangeSearchText(TRUserItemHeaderView&) override {}
    bool headerViewShouldReturnSearchText(TRUserItemHeaderView&) override { return true; }
};

// Asks the header how tall it wants to be at a width of 390 and uses that as its height. Content
// set later can change the answer, so a caller that adds some may have to set the frame again.
std::shared_ptr<TRUserItemHeaderView>
searchGalleryHeader(View& root, double y, const std::shared_ptr<SearchGalleryHeaderDelegate>& d) {
    auto header = std::make_shared<TRUserItemHeaderView>(nullptr, d);
    header->setFrame(Rect{0, y, 390, header->heightThatFitsBoundSize(platform::Size{390, 0})});
    header->setBackgroundColor(kSearchGalleryHeaderGround);
    root.addSubview(header);
    return header;
}

} // namespace

void searchFieldItem(View& root, platform::TestDriver& driver) {
    static auto* delegate = new std::shared_ptr<SearchGalleryHeaderDelegate>(
        std::make_shared<SearchGalleryHeaderDelegate>()); // lives for the whole run
    root.setBackgroundColor(Color{0.94, 0.95, 0.97, 1});

    searchGalleryCaption(root, "An item in place of the text", 50);
    auto idle = searchGalleryField(root, 72);
    idle->setLeftViewAsSearchIndicator();
    idle->setAnnotation(searchGalleryPlace("Lindenhof"));
    searchGalleryCaption(root, "The same with the keyboard; an untitled item", 116);
    auto focused = searchGalleryField(root, 138);
    focused->setLeftViewWithString("From");
    focused->setAnnotation(searchGalleryPlace("Grossmünster"));
    auto untitled = searchGalleryField(root, 180);
    untitled->setLeftViewWithString("To");
    untitled->setAnnotation(searchGalleryPlace(""));
    searchGalleryCaption(root, "Typed text", 224);
    auto typed = searchGalleryField(root, 246);
    typed->setLeftViewAsSearchIndicator();
    typed->setText("Bahnhofstrasse 1");

    searchGalleryCaption(root, "Distance beside place rows", 292);
    // The first place lies due north of the user, about 1.5 km away; the second is about 1.6 km
    // off and the third about 27 km, so short and long distances appear side by side.
    const TRCoordinate3D user{{47.3769, 8.5417}, TRCoordinateTypeReal, TRCoordinateAltitudeNone};
    const TRCoordinate3D places[] = {
        {{47.3900, 8.5417}, TRCoordinateTypeReal, TRCoordinateAltitudeNone},
        {{47.3700, 8.5600}, TRCoordinateTypeReal, TRCoordinateAltitudeNone},
        {{47.2000, 8.3000}, TRCoordinateTypeReal, TRCoordinateAltitudeNone},
    };
    // Views 45 wide at a step of 64 land at x 24, 88 and 152, with 19 between them.
    double x = 24;
    for (const TRCoordinate3D& place : places) {
        auto view = std::make_shared<TRPlaceDistanceView>(Rect{x, 318, 45, 30});
        view->setCoordiante(place);
        // The update takes a pointer to a location that is not const, so each view gets its own
        // copy of the user's position.
        TRCoordinate3D here = user;
        view->updateFromCurrentLocation(&here);
        root.addSubview(view);
        x += 64;
    }

    searchGalleryCaption(root, "Item browser header: folders at the root", 364);
    auto folders = searchGalleryHeader(root, 388, *delegate);
    searchGalleryCaption(root, "Searching with an expression", 470);
    auto search = searchGalleryHeader(root, 494, *delegate);
    search->setContentTypeAnimated(TRUserItemContentTypeSearch, false);
    // The text is only for show here: the delegate ignores changes to it and no search is started
    // by this code.
    search->setSearchText(std::string("[Title] = 'Well' and [Depth] > 20"));
    searchGalleryCaption(root, "Picking, with tips", 576);
    auto tips = searchGalleryHeader(root, 600, *delegate);
    tips->setTips("Choose the folder the new items go to.");
    // The header was sized before it had tips, so its height is asked for again now that they are
    // set.
    tips->setFrame(Rect{0, 600, 390, tips->heightThatFitsBoundSize(platform::Size{390, 0})});
    (void)folders;
    // Last, as the searching header took the keyboard for its own field.
    focused->becomeFirstResponder();
    // Gives the focus change and any animation a second of driver time before the picture is
    // taken.
    driver.advance(1);
}

} // namespace TRScreenGalleryBrowserSearch
