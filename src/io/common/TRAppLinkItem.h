#pragma once

#include <memory>
#include <string_view>

class TRMapItem;

// A new, unstored placemark, polyline or polygon from a link of the
// program's own schemes, given as the text after the scheme and its colon
// ("//place?lat=..&lng=..", "//polyline?coords=..", "//polygon?coords=..").
// Names and values are percent-decoded once; `removePercentEscapesAgain`
// decodes the "name" and "coords" values once more, as callers that got the
// link still escaped ask. Null for anything that makes no item (logged,
// except for an empty text or an unknown kind).
std::shared_ptr<TRMapItem> TRMapItemFromAppLinkURL(std::string_view text,
                                                   bool removePercentEscapesAgain);
