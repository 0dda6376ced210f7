#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's detail screen of an online tiled map in edit mode: its
// source type, template, zoom range, order, request and cache rows.
namespace TRScreenGalleryTiledMapRows {

void tiledMapEditing(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryTiledMapRows
