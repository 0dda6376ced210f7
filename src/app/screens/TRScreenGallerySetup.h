#pragma once

#include <memory>
#include <string>
#include <vector>

#include "map/platform/TRiOSMapViewManager.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "uikit/screen/TRBasicViewController.h"

// What the gallery's pictures set up alike: a map filling the picture, a
// screen as the root of the picture's window, and a plain list of rows.
namespace TRScreenGallerySetup {

// A map view manager whose container fills `root`, looking at `centre`
// from `altitude` metres; it lives until the next picture asks for a map.
const std::shared_ptr<TRiOSMapViewManager>& mapFillingRoot(platform::View& root,
                                                           TRLocationCoordinate centre,
                                                           double altitude);

// Shows `screen` as the root of the window `root` is in, after taking the
// screen shown last out of its window while that is still whole. The
// screen and its window live until the next picture shows a screen.
void showScreen(platform::View& root, platform::TestDriver& driver,
                std::shared_ptr<TRBasicViewController> screen);
// The screen shown last, or null.
std::shared_ptr<TRBasicViewController> shownScreen();

// A plain cell of the table showing `text`, reused where the table has one.
std::shared_ptr<platform::TableViewCell> textRowCell(platform::TableView& table,
                                                     const std::string& text);

// Adds `rows` to `content` as labels of `ink` with a hairline under each,
// from y = 110 down, one every 45 points.
void addListRows(platform::View& content, const std::vector<std::string>& rows,
                 const platform::Color& ink);

// A screen without bars that the panels of the pictures are shown over: a
// "Field notes" title in `ink` over `rows` on a light grey page, so the
// panels meet the status bar and the home indicator themselves.
std::shared_ptr<TRBasicViewController> fieldNotesScreen(std::vector<std::string> rows,
                                                        const platform::Color& ink);

} // namespace TRScreenGallerySetup
