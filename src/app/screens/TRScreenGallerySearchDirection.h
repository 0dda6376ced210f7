#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's directions screen: a start, two via points and a
// destination with three routes of the platform's service listed. In a
// window ("--window search-direction") the platform's service is scripted:
// every search answers three routes between the two ends.
namespace TRScreenGallerySearchDirection {

void searchDirection(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGallerySearchDirection
