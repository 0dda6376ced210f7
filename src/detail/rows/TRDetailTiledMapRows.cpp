/*
 * Opens the editor for a chosen detail row and carries an accepted value into the model, the row
 * and the store. The method at the end casts the screen's item and picks a function by cell ID,
 * which pushes an editor or shows the cache action sheet. An editor's completion checks the input,
 * then fills a TRValueWriteBack and hands it to TRDetailWriteBackValue. Several of its steps read
 * the value back from the model, so apply must run before refresh and write. They also capture the
 * completion's locals by reference, so none may run after the completion has returned.
 */
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/editors/TRInputContentType.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/rows/TRDetailValueWriteBack.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringNumbers.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/property/TRSystemProperty.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "model/script/KSLUAScriptEvaluator.h"
#include "model/shape/TRMapShape.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"

// The editors of a tile layer's fields, a shape's drawing order and a GIS
// layer's zoom range and order. Each puts the new value into the item,
// refreshes its row and writes the one store field; a write the store
// refuses puts the old value back in both.

namespace {

using Screen = TRDetailInfoViewController;
using ScreenPtr = std::shared_ptr<TRDetailInfoViewController>;
using WeakScreen = std::weak_ptr<TRDetailInfoViewController>;

// Platform keyboard types.
constexpr int64_t kTiledRowsKeyboardDefault = 0;
constexpr int64_t kTiledRowsKeyboardNumbersAndPunctuation = 2;
constexpr int64_t kTiledRowsKeyboardNumberPad = 4;
constexpr int64_t kTiledRowsKeyboardDecimalPad = 8;

// Both zoom bounds are inclusive: 0 and 25 are accepted, -1 and 26 are refused.
constexpr int32_t kTiledRowsMinTileZoom = 0;
constexpr int32_t kTiledRowsMaxTileZoom = 25;
// Applied to both signs, so orders run from -9999 to 9999. That stays inside int16_t (-32768 to
// 32767), which the shape's setter is given; a limit above 32767 would let the cast there change
// the value.
constexpr int32_t kTiledRowsShapeOrderLimit = 9999;
// Compared as doubles before the value is narrowed to float, so a typed 0.1 or 1000 is still in
// range.
constexpr double kTiledRowsMinScale = 0.1;
constexpr double kTiledRowsMaxScale = 1000;

// A destructive action of an action sheet.
constexpr int32_t kTiledRowsActionDestructive = 2;

// The three lines an empty Lua map opens with.
constexpr const char* kTiledRowsLuaTemplate =
    "function getTileUrl(zoom, x, y)\n"
    "    return string.format(\"https://tile.example.com/tile?x=%d&y=%d&z=%d\", x, y, zoom)\n"
    "end";

std::string tiledRowsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Builds a weak pointer to the screen for the completions, so an editor still on the stack does
// not keep the screen alive. The aliasing constructor shares ownership with what sharedResponder
// returns but points at the screen itself, which avoids a downcast. Without a shared owner the
// result is empty, and a completion that locks it returns at once.
WeakScreen tiledRowsWeak(Screen& screen) {
    auto self = screen.sharedResponder();
    return self ? WeakScreen(ScreenPtr(self, &screen)) : WeakScreen();
}

// A store write of the screen's item: alone, or between lockForAccess and
// unlockForAccess. An item only in memory has nothing to write. A field and
// the item's date are two statements: in one transaction, so a write
// refused half-way leaves the store as the reverted screen shows it.
using TiledRowsStore = std::function<bool(TRUserDataDAO& dao, uint64_t itemID, KSError* error)>;

std::function<bool(KSError*)> tiledRowsWrite(const std::shared_ptr<TRItem>& item, bool locked,
                                             TiledRowsStore write) {
    // The item is held by a strong pointer and the inner write is moved in, but whatever that
    // inner write captured by reference still belongs to the caller. The returned function must
    // therefore run while the caller's locals exist.
    return [item, locked, write = std::move(write)](KSError* error) {
        // Reports success, not failure: a false here would count as a refused write and undo the
        // edit of an item that has no store record yet.
        if (!item || !item->isInDB())
            return true;
        return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
            // The lock is taken inside the update block and released before the block returns, so
            // it spans just the one field write.
            if (locked)
                dao.lockForAccess();
            // The result is kept in a variable so that the unlock below runs for a refused write
            // as well as for a successful one.
            const bool written = write(dao, item->itemID(), e);
            if (locked)
                dao.unlockForAccess();
            return written;
        });
    };
}

// A whole number that fits 32 bits, blanks around it allowed.
std::optional<int32_t> tiledRowsInteger(const std::string& text) {
    // Checked first because strtoll alone would accept a leading number and ignore the rest:
    // "12abc" would come out as 12.
    if (!KSString::isInteger(text))
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would otherwise reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Two limits are tested: ERANGE catches text too long for 64 bits, the comparisons catch what
    // fits there but not in 32 bits. For example 3000000000 parses without error, yet exceeds
    // 2147483647 and gives no value.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int32_t(value);
}

// "A>B" from one longitude (latitude) to another becomes the map-point
// distance between them; any other text stays as typed.
std::string tiledRowsOffsetText(const std::string& text, bool horizontal) {
    // Exactly one '>' marks a pair. "5" has none and "1>2>3" has two, so both are returned
    // unchanged and the caller's integer check decides on them.
    const auto split = text.find('>');
    if (split == std::string::npos || text.find('>', split + 1) != std::string::npos)
        return text;
    const std::string from = text.substr(0, split);
    const std::string to = text.substr(split + 1);
    // The bounds are exclusive: a longitude of 180 or a latitude of 90 is not converted.
    const double limit = horizontal ? 180 : 90;
    const double a = horizontal ? KSString::longitudeValue(from) : KSString::latitudeValue(from);
    const double b = horizontal ? KSString::longitudeValue(to) : KSString::latitudeValue(to);
    // Written as a negated "all in range" test so that a NaN from the parsers also counts as out
    // of range, since comparisons with NaN are false. "200>10" as longitudes fails on 200 and
    // stays as typed.
    if (!(a > -limit && a < limit && b > -limit && b < limit))
        return text;
    if (horizontal)
        return KSFormat("%.0lf",
                        TRMapPointForCoordinate({0, b}).x - TRMapPointForCoordinate({0, a}).x);
    // The order is reversed against the horizontal case: "A>B" gives x(B) - x(A) for longitudes
    // but y(A) - y(B) for latitudes. Swapping the operands would flip the sign of the stored
    // vertical offset. The other coordinate is fixed at 0 in both cases and the result is rounded
    // to a whole number.
    return KSFormat("%.0lf", TRMapPointForCoordinate({a, 0}).y - TRMapPointForCoordinate({b, 0}).y);
}

// Clearing the cache after an edit of an online map's source.
void tiledRowsClearCacheAfterEdit(Screen& screen, const std::shared_ptr<TRMapTiledMap>& map) {
    // The setting is a "disable" switch, so clearing happens while it is false. The three false
    // flags differ from the ones the action sheet passes when the user asks for the clearing.
    if (map->cacheSize() > 0 &&
        !TRSettingsDAO::sharedDAO().disableAutoClearOnlinemapCacheAfterEdit())
        screen.clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(map, false, false, false);
}

// Takes localization keys for title and subtitle, not finished text. The completions passed in
// return false after filling the message when they refuse the text, and true otherwise, including
// when the screen no longer exists.
void tiledRowsPushTextEditor(Screen& screen, const std::string& titleKey,
                             const std::string& subtitleKey, const std::optional<std::string>& init,
                             int64_t keyboard, TRInputTextViewController::Completion completion) {
    auto editor =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            tiledRowsLocalized(titleKey), tiledRowsLocalized(subtitleKey), init, keyboard,
            std::move(completion));
    // A factory that returns no controller ends the edit quietly, with nothing changed.
    if (editor)
        screen.pushViewControllerAnimated(editor, true);
}

// Unlike the text editor helper, this one expects title and subtitle already localized, because
// one caller formats its subtitle first. Keys and values are parallel lists: the value at an index
// is the label of the key at that index, so both must have the same length and order.
void tiledRowsPushOptions(Screen& screen, const std::string& title, const std::string& subtitle,
                          const std::vector<platform::Value>& keys,
                          const std::vector<std::string>& values, const platform::Value& selected,
                          TRInputOptionsViewController::Completion completion) {
    auto options = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            title, subtitle, keys, values, selected, std::move(completion));
    if (options)
        screen.pushViewControllerAnimated(options, true);
}

// ---- Whole numbers ----

// One integer field: how it is checked, read and written.
struct TiledRowsIntegerField {
    // Row that is refreshed after the edit; its number also goes into the failure log line.
    int64_t cellID;
    // The title and subtitle are localization keys held as raw pointers. The builders assign
    // string literals, which outlive the copies of this struct kept in the completion.
    const char* titleKey;
    const char* subtitleKey;
    int64_t keyboard;
    // Value at the time the field is built. It prefills the editor and is also what a refused
    // write restores, so build the field right before opening the editor.
    int32_t current;
    // Inclusive bounds and the message key, when the field has a range.
    std::optional<std::pair<int32_t, int32_t>> range;
    // Read only when range is set; builders without a range leave it as an empty literal. The
    // message takes two integers, the lower bound first.
    const char* rangeKey;
    // Whether a text that is no integer gets the range message too.
    bool rangeCoversText = false;
    // "%d" of the value, else the text as typed.
    bool rowAsNumber;
    // Puts a value into the model. It is called with the new value on apply and with the old one
    // on revert, so it must work for both.
    std::function<void(int32_t)> set;
    // Writes the field to the store and receives the item's ID and the new value. An
    // implementation may read the model instead, as the shape order does, since set has already
    // run by then.
    std::function<bool(TRUserDataDAO&, uint64_t, int32_t)> store;
    // Whether the write goes between lockForAccess and unlockForAccess. It has no default, and
    // neither have the row, keyboard, current value and rowAsNumber, so each builder must assign
    // them.
    bool locked;
};

// Shared flow for the integer fields: everything specific to a field comes from the struct, which
// is copied into the completion and so outlives this call.
void tiledRowsEditInteger(Screen& screen, TiledRowsIntegerField field) {
    WeakScreen weak = tiledRowsWeak(screen);
    const std::string init = KSFormat("%d", field.current);
    tiledRowsPushTextEditor(
        screen, field.titleKey, field.subtitleKey, init, field.keyboard,
        [weak, field](const std::string& text, std::optional<std::string>* message) {
            // Locking also keeps the screen alive until the completion ends. With the screen gone
            // there is no item or row to update, and true lets the editor finish.
            auto self = weak.lock();
            if (!self)
                return true;
            auto value = tiledRowsInteger(text);
            // Text that is no integer gets this message unless the field wants the range message
            // for it. For a tile zoom "abc" falls through to the next check and the user reads the
            // allowed range 0 to 25.
            if (!value && !field.rangeCoversText) {
                *message = tiledRowsLocalized("InputText_Error_Integer");
                return false;
            }
            // The missing value is tested first, so it is not dereferenced. For a tile zoom 26 is
            // refused here because 26 > 25, while 25 passes.
            if (field.range &&
                (!value || *value < field.range->first || *value > field.range->second)) {
                *message = KSFormat(tiledRowsLocalized(field.rangeKey), field.range->first,
                                    field.range->second);
                return false;
            }
            // Reached without a value only when a field sets rangeCoversText but has no range. It
            // guards the dereference below for such a combination.
            if (!value) {
                *message = tiledRowsLocalized("InputText_Error_Integer");
                return false;
            }
            const int32_t before = field.current;
            const int32_t after = *value;
            const std::string shownBefore = KSFormat("%d", before);
            // With rowAsNumber the row shows the parsed value, otherwise the typed characters. A
            // text such as "05" that passes the check would appear as 5 in the first case and as
            // 05 in the second.
            const std::string shownAfter = field.rowAsNumber ? KSFormat("%d", after) : text;
            // Tells refresh which of the two prepared texts to show. The texts are fixed
            // beforehand, so refresh cannot learn about a revert from the model and needs this
            // flag.
            bool showingNew = true;
            TRValueWriteBack edit;
            edit.apply = [&] { field.set(after); };
            // Restores the model and switches the flag together; with just one of them done, the
            // row and the item would disagree after a refused write.
            edit.revert = [&] {
                field.set(before);
                showingNew = false;
            };
            edit.refresh = [&] {
                self->updateInformationCellWithTextValueRefreshUI(
                    field.cellID, showingNew ? shownAfter : shownBefore, true);
            };
            // The inner lambda refers to field and after by reference, which holds because the
            // write happens inside this completion.
            edit.write = tiledRowsWrite(self->item(), field.locked,
                                        [&](TRUserDataDAO& dao, uint64_t itemID, KSError*) {
                                            return field.store(dao, itemID, after);
                                        });
            edit.failureLog = KSFormat("Can not update field of row %lld", field.cellID);
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// Edits one of the two offsets, chosen by horizontal. The text may be a plain integer or a
// "from>to" pair of coordinates, which is why the keyboard offers punctuation.
void tiledRowsEditOffset(Screen& screen, const std::shared_ptr<TRMapTiledMap>& map,
                         bool horizontal) {
    WeakScreen weak = tiledRowsWeak(screen);
    const int64_t cellID =
        horizontal ? TRDetailCellIDTiledMapOffsetX : TRDetailCellIDTiledMapOffsetY;
    tiledRowsPushTextEditor(
        screen, horizontal ? "Detail_Edit_TiledMap_OffsetX_TT" : "Detail_Edit_TiledMap_OffsetY_TT",
        horizontal ? "Detail_Edit_TiledMap_OffsetX_MSG" : "Detail_Edit_TiledMap_OffsetY_MSG",
        KSFormat("%d", horizontal ? map->xOffset() : map->yOffset()),
        kTiledRowsKeyboardNumbersAndPunctuation,
        [weak, map, horizontal, cellID](const std::string& typed,
                                        std::optional<std::string>* message) {
            auto self = weak.lock();
            if (!self)
                return true;
            // Converts before parsing, so a pair of coordinates and a typed number pass through
            // the same integer check. A distance outside 32 bits is refused there as well.
            const std::string text = tiledRowsOffsetText(typed, horizontal);
            auto value = tiledRowsInteger(text);
            if (!value) {
                *message = tiledRowsLocalized("InputText_Error_Integer");
                return false;
            }
            // Read when the text is accepted, not when the editor opens, so a revert restores what
            // the map held just before this edit.
            const int32_t before = horizontal ? map->xOffset() : map->yOffset();
            // One setter for apply and revert, so both act on the same axis.
            auto set = [map, horizontal](int32_t v) {
                horizontal ? map->setXOffset(v) : map->setYOffset(v);
            };
            // Starts as the converted text, so after "from>to" the row shows the distance and not
            // the pair. A revert replaces it with the old number.
            std::string shown = text;
            TRValueWriteBack edit;
            edit.apply = [&] { set(*value); };
            edit.revert = [&] {
                set(before);
                shown = KSFormat("%d", before);
            };
            edit.refresh = [&] {
                self->updateInformationCellWithTextValueRefreshUI(cellID, shown, true);
            };
            // Both offsets go together.
            edit.write =
                tiledRowsWrite(self->item(), true, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                    // The store call takes both values, so the untouched axis is passed along from
                    // the map. The edited one is already there because apply has run.
                    return dao.updateTileMapOffsetXOffsetYOfItemID(map->xOffset(), map->yOffset(),
                                                                   id);
                });
            edit.failureLog = "Can not update offset of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// Edits the map's scale as a decimal number. The editor is prefilled with two decimals while the
// row shows one, so a scale of 1.27 opens as 1.27 and is listed as 1.3.
void tiledRowsEditScale(Screen& screen, const std::shared_ptr<TRMapTiledMap>& map) {
    WeakScreen weak = tiledRowsWeak(screen);
    tiledRowsPushTextEditor(
        screen, "Detail_Edit_TiledMap_Scale_TT", "Detail_Edit_TiledMap_Scale_MSG",
        KSFormat("%.2f", double(map->scale())), kTiledRowsKeyboardDecimalPad,
        [weak, map](const std::string& text, std::optional<std::string>* message) {
            auto self = weak.lock();
            if (!self)
                return true;
            // Guards the conversion below, which gets no end pointer and so could not tell that it
            // stopped in the middle of the text.
            if (!KSString::isNumber(text)) {
                *message = tiledRowsLocalized("InputText_Error_Number");
                return false;
            }
            const double scale = platform::cStrtod(text.c_str(), nullptr);
            // Both limits are accepted, and the message shows the same two constants that are
            // compared here, so changing a constant keeps them in step.
            if (scale < kTiledRowsMinScale || scale > kTiledRowsMaxScale) {
                *message = KSFormat(tiledRowsLocalized("InputText_Error_Range_DecimalFmt"),
                                    kTiledRowsMinScale, kTiledRowsMaxScale);
                return false;
            }
            // Kept as float, the type the setter is given, so a revert puts back the same value
            // without another conversion.
            const float before = map->scale();
            TRValueWriteBack edit;
            edit.apply = [&] { map->setScale(float(scale)); };
            edit.revert = [&] { map->setScale(before); };
            // Reads the scale from the map each time it runs, so the same code shows the new value
            // after apply and the old one after revert.
            edit.refresh = [&] {
                self->updateInformationCellWithTextValueRefreshUI(
                    TRDetailCellIDTiledMapScale, KSFormat("%.1f", double(map->scale())), true);
            };
            edit.write =
                tiledRowsWrite(self->item(), false, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                    // Stores the map's float widened to double, not the typed double. A typed 0.1
                    // is therefore written as about 0.1000000015, which equals what the map itself
                    // holds.
                    return dao.updateTileMapScaleOfItemID(double(map->scale()), id);
                });
            edit.failureLog = "Can not update scale of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// Describes the minimum or the maximum tile zoom; the flag selects the row, the texts, the getter,
// the setter and the store call, and these have to agree.
TiledRowsIntegerField tiledRowsZoomField(const std::shared_ptr<TRMapTiledMap>& map, bool minimum) {
    TiledRowsIntegerField field;
    field.cellID = minimum ? TRDetailCellIDTiledMapMinZoom : TRDetailCellIDTiledMapMaxZoom;
    field.titleKey =
        minimum ? "Detail_Edit_TiledMap_MinZoom_TT" : "Detail_Edit_TiledMap_MaxZoom_TT";
    field.subtitleKey =
        minimum ? "Detail_Edit_TiledMap_MinZoom_MSG" : "Detail_Edit_TiledMap_MaxZoom_MSG";
    field.keyboard = kTiledRowsKeyboardNumbersAndPunctuation;
    field.current = minimum ? map->minTileZoom() : map->maxTileZoom();
    field.range = std::make_pair(kTiledRowsMinTileZoom, kTiledRowsMaxTileZoom);
    field.rangeKey = "InputText_Error_Range_IntegerFmt";
    // Makes unreadable text answer with the allowed range too, so the user gets one message for
    // both kinds of mistake.
    field.rangeCoversText = true;
    field.rowAsNumber = true;
    // The map is captured by shared pointer, so it stays alive as long as the editor holds the
    // field.
    field.set = [map, minimum](int32_t v) {
        minimum ? map->setMinTileZoom(v) : map->setMaxTileZoom(v);
    };
    // Writes the value it is given instead of reading the map, so it does not depend on what the
    // setter stored.
    field.store = [minimum](TRUserDataDAO& dao, uint64_t id, int32_t v) {
        return minimum ? dao.updateTileMapMinZoomLevelOfItemID(v, id)
                       : dao.updateTileMapMaxZoomLevelOfItemID(v, id);
    };
    field.locked = false;
    return field;
}

// Describes the map's drawing order. No range is set, so whatever fits 32 bits is accepted, and
// unreadable text gets the integer message.
TiledRowsIntegerField tiledRowsMapOrderField(const std::shared_ptr<TRMapTiledMap>& map) {
    TiledRowsIntegerField field;
    field.cellID = TRDetailCellIDTiledMapZOrder;
    field.titleKey = "Detail_Edit_TiledMap_ZOrder_TT";
    field.subtitleKey = "Detail_Edit_TiledMap_ZOrder_MSG";
    field.keyboard = kTiledRowsKeyboardNumberPad;
    field.current = map->zOrder();
    // Stays unused while range is empty; a range added here would need a real message key as well.
    field.rangeKey = "";
    field.rowAsNumber = false;
    field.set = [map](int32_t v) { map->setZOrder(v); };
    field.store = [](TRUserDataDAO& dao, uint64_t id, int32_t v) {
        return dao.updateTileMapZOrderOfItemID(v, id);
    };
    field.locked = true;
    return field;
}

// Describes the drawing order of a shape. It is the one integer field with a range that still
// reports unreadable text with the integer message, because rangeCoversText keeps its default.
TiledRowsIntegerField tiledRowsShapeOrderField(const std::shared_ptr<TRMapShape>& shape) {
    TiledRowsIntegerField field;
    field.cellID = TRDetailCellIDShapeZOrder;
    field.titleKey = "Detail_Edit_Shape_ZOrder_TT";
    field.subtitleKey = "Detail_Edit_Shape_ZOrder_MSG";
    field.keyboard = kTiledRowsKeyboardNumberPad;
    field.current = shape->zOrder();
    field.range = std::make_pair(-kTiledRowsShapeOrderLimit, kTiledRowsShapeOrderLimit);
    field.rangeKey = "InputText_Error_Range_IntegerFmt";
    field.rowAsNumber = false;
    // The narrowing to 16 bits loses nothing because the range check has already limited the value
    // to 9999 in either direction.
    field.set = [shape](int32_t v) { shape->setZOrder(int16_t(v)); };
    // Ignores the ID and the value and hands over the shape, so what is stored is the order the
    // shape holds at that moment. It therefore relies on set having run.
    field.store = [shape](TRUserDataDAO& dao, uint64_t, int32_t) {
        return dao.updateZOrderOfShape(shape);
    };
    field.locked = true;
    return field;
}

// Describes one of three GIS layer fields. Keyboard, row text and locking are common to them; the
// branches fill in the rest.
TiledRowsIntegerField tiledRowsLayerField(const std::shared_ptr<TRMapGISLayer>& layer,
                                          int64_t cellID) {
    TiledRowsIntegerField field;
    field.cellID = cellID;
    field.keyboard = kTiledRowsKeyboardNumberPad;
    // None of the three fields gets a range here, so the zooms of a GIS layer are limited just by
    // the 32-bit check, unlike those of a tile map.
    field.rangeKey = "";
    field.rowAsNumber = false;
    field.locked = true;
    if (cellID == TRDetailCellIDLayerMinZoom) {
        field.titleKey = "Detail_Edit_GISLayer_MinZoom_TT";
        field.subtitleKey = "Detail_Edit_GISLayer_MinZoom_MSG";
        field.current = layer->minZoom();
        field.set = [layer](int32_t v) { layer->setMinZoom(v); };
        field.store = [](TRUserDataDAO& dao, uint64_t id, int32_t v) {
            return dao.updateGISLayerMinZoomOfItemID(v, id);
        };
    } else if (cellID == TRDetailCellIDLayerMaxZoom) {
        field.titleKey = "Detail_Edit_GISLayer_MaxZoom_TT";
        field.subtitleKey = "Detail_Edit_GISLayer_MaxZoom_MSG";
        field.current = layer->maxZoom();
        field.set = [layer](int32_t v) { layer->setMaxZoom(v); };
        field.store = [](TRUserDataDAO& dao, uint64_t id, int32_t v) {
            return dao.updateGISLayerMaxZoomOfItemID(v, id);
        };
    } else {
        // Also taken for a cell ID that is neither of the two zooms, so a new layer row needs its
        // own branch before this one.
        field.titleKey = "Detail_Edit_GISLayer_ZOrder_TT";
        field.subtitleKey = "Detail_Edit_GISLayer_ZOrder_MSG";
        field.current = layer->zOrder();
        field.set = [layer](int32_t v) { layer->setZOrder(v); };
        field.store = [](TRUserDataDAO& dao, uint64_t id, int32_t v) {
            return dao.updateGISLayerZOrderOfItemID(v, id);
        };
    }
    return field;
}

// ---- Choices ----

void tiledRowsEditSourceType(Screen& screen, const std::shared_ptr<TRMapOnlineTiledMap>& map) {
    // Lets the user choose whether an online map gets its tile address from a URL pattern, a
    // JavaScript or a Lua script. The labels further down must keep the order of these keys.
    WeakScreen weak = tiledRowsWeak(screen);
    const std::vector<platform::Value> keys = {platform::Value(int64_t(TRTiledMapTypeOnlineURL)),
                                               platform::Value(int64_t(TRTiledMapTypeOnlineJS)),
                                               platform::Value(int64_t(TRTiledMapTypeOnlineLUA))};
    const std::vector<std::string> values = {tiledRowsLocalized("TiledMap_Type_OnlineURL"),
                                             tiledRowsLocalized("TiledMap_Type_OnlineJS"),
                                             tiledRowsLocalized("TiledMap_Type_OnlineLUA")};
    tiledRowsPushOptions(
        screen, tiledRowsLocalized("Detail_Edit_TiledMap_SourceType_TT"),
        tiledRowsLocalized("Detail_Edit_TiledMap_SourceType_MSG"), keys, values,
        platform::Value(int64_t(map->tiledMapType())),
        [weak, map](const platform::Value& key, const std::string&, std::optional<std::string>*) {
            auto self = weak.lock();
            const auto type = TRTiledMapType(key.int64Value());
            // Choosing the current type ends here, which spares the map a rebuilt evaluator, a
            // store write and a cleared tile cache.
            if (!self || type == map->tiledMapType())
                return true;
            const TRTiledMapType before = map->tiledMapType();
            TRValueWriteBack edit;
            // The evaluator belongs to the type that was active when it was made, so it has to be
            // dropped together with the change. The revert does the same for the type it goes back
            // to.
            edit.apply = [&] {
                map->setTiledMapType(type);
                map->invalidateScriptEvaulator();
            };
            edit.revert = [&] {
                map->setTiledMapType(before);
                map->invalidateScriptEvaulator();
            };
            // Rebuilds the item's information instead of a single cell, because the type decides
            // which of the URL and script rows can be edited.
            edit.refresh = [&] { self->setItemInformationsAndRefreshUI(true); };
            edit.write =
                tiledRowsWrite(self->item(), false, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                    return dao.updateTileMapTypeOfItemID(type, id);
                });
            // Tiles cached under the former source may not match the new one, so the cache is
            // offered for clearing before the screen is told about the edit.
            edit.announce = [&] {
                tiledRowsClearCacheAfterEdit(*self, map);
                self->handleDidEditItem();
            };
            edit.failureLog = "Can not update type of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// Offers the five steps from -2 to +2 as a choice, so no typed text has to be checked.
void tiledRowsEditZoomDelta(Screen& screen, const std::shared_ptr<TRMapTiledMap>& map) {
    WeakScreen weak = tiledRowsWeak(screen);
    std::vector<platform::Value> keys;
    std::vector<std::string> values;
    // Ordered from -2 to +2 to match the loop below, which finds a label at delta + 2: -2 takes
    // index 0, 0 takes index 2 and +2 takes index 4. Widening the loop needs matching entries
    // here.
    const char* names[] = {"TiledMap_ZoomDelta_-2", "TiledMap_ZoomDelta_-1",
                           "TiledMap_ZoomDelta_Default", "TiledMap_ZoomDelta_+1",
                           "TiledMap_ZoomDelta_+2"};
    for (int32_t delta = -2; delta <= 2; ++delta) {
        keys.emplace_back(int64_t(delta));
        values.push_back(tiledRowsLocalized(names[delta + 2]));
    }
    tiledRowsPushOptions(
        screen, tiledRowsLocalized("Detail_Edit_TiledMap_ZoomDelta_TT"),
        tiledRowsLocalized("Detail_Edit_TiledMap_ZoomDelta_MSG"), keys, values,
        platform::Value(int64_t(map->userZoomDelta())),
        [weak, map](const platform::Value& key, const std::string&, std::optional<std::string>*) {
            auto self = weak.lock();
            if (!self)
                return true;
            const int32_t delta = int32_t(key.int64Value());
            const int32_t before = map->userZoomDelta();
            TRValueWriteBack edit;
            edit.apply = [&] { map->setUserZoomDelta(delta); };
            edit.revert = [&] { map->setUserZoomDelta(before); };
            // The format forces a sign, so 1 is shown as +1 and 0 as +0.
            edit.refresh = [&] {
                self->updateInformationCellWithTextValueRefreshUI(
                    TRDetailCellIDZoomDelta, KSFormat("%+d", map->userZoomDelta()), true);
            };
            edit.write =
                tiledRowsWrite(self->item(), false, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                    // Reads the delta from the map, so the stored number is the one the setter
                    // left there.
                    return dao.updateTileMapZoomDeltaOfItemID(map->userZoomDelta(), id);
                });
            edit.failureLog = "Can not update zoom delta of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// Offers a fixed list of four projections. The labels come from the measurement formatter, which
// also produces the row text, so list and row show the same name.
void tiledRowsEditProjection(Screen& screen, const std::shared_ptr<TRMapTiledMap>& map) {
    WeakScreen weak = tiledRowsWeak(screen);
    const std::vector<TRMapProjectionID> projections = {13857, 2, 3, 14326};
    std::vector<platform::Value> keys;
    std::vector<std::string> values;
    // Filling both lists in one pass keeps each label at the index of its key.
    for (TRMapProjectionID projection : projections) {
        keys.emplace_back(int64_t(projection));
        values.push_back(TRMeasurementFormatter::stringFromMapProjectionID(projection));
    }
    // The localized pattern is filled with three names in this order, so its placeholders must
    // match them in number and order. The fourth projection in the list is not mentioned.
    const std::string subtitle =
        KSFormat(tiledRowsLocalized("Detail_Edit_TiledMap_ProjectionID_MSG"),
                 TRStringFromMapProjectionID(13857), TRStringFromMapProjectionID(2),
                 TRStringFromMapProjectionID(3));
    tiledRowsPushOptions(
        screen, tiledRowsLocalized("Detail_Edit_TiledMap_ProjectionID_TT"), subtitle, keys, values,
        platform::Value(int64_t(map->projectionID())),
        [weak, map](const platform::Value& key, const std::string&,
                    std::optional<std::string>* message) {
            auto self = weak.lock();
            if (!self)
                return true;
            const auto projection = TRMapProjectionID(key.int64Value());
            // None of the four offered keys is 0, so this refuses a key that reads as 0 before it
            // can reach the map.
            if (projection == 0) {
                *message = tiledRowsLocalized("Detail_Edit_TiledMap_ProjectionID_Invalid_Alert");
                return false;
            }
            const TRMapProjectionID before = map->projectionID();
            TRValueWriteBack edit;
            edit.apply = [&] { map->setProjectionID(projection); };
            edit.revert = [&] { map->setProjectionID(before); };
            edit.refresh = [&] {
                self->updateInformationCellWithTextValueRefreshUI(
                    TRDetailCellIDMapProjection,
                    TRMeasurementFormatter::stringFromMapProjectionID(map->projectionID()), true);
            };
            edit.write =
                tiledRowsWrite(self->item(), true, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                    // Takes the projection from the map, after apply has put it there, and writes
                    // it under the store lock.
                    return dao.updateTileMapProjectionIDOfItemID(map->projectionID(), id);
                });
            edit.failureLog = "Can not update projection of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// Edits how long tiles stay valid. An online map gets a list of durations, an image overlay a
// plain on or off stored in the same field; another kind of tile map has no editor here.
void tiledRowsEditValidDuration(Screen& screen, const std::shared_ptr<TRMapTiledMap>& map) {
    WeakScreen weak = tiledRowsWeak(screen);
    auto online = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(map);
    auto overlay = std::dynamic_pointer_cast<TRMapImageOverlay>(map);
    // From here on exactly one of the two cases is handled; the code below tests online first and
    // otherwise relies on overlay being set.
    if (!online && !overlay)
        return;
    std::vector<platform::Value> keys;
    std::vector<std::string> values;
    if (online) {
        // The values are seconds: from 3 seconds over a minute, an hour and a day to 30, 90 and
        // 365 days (30 × 86400 = 2592000).
        for (int32_t seconds : {3, 60, 3600, 86400, 2592000, 7776000, 31536000}) {
            keys.emplace_back(int64_t(seconds));
            // The formatter may have no text for a duration. An empty label then keeps the two
            // lists equally long.
            values.push_back(
                TRDetailValueFormatter::formattedCacheValidDuration(seconds).value_or(""));
        }
    } else {
        // For an image overlay -1 stands for enabled and 0 for disabled. The row text below
        // follows the same rule by testing for a negative number.
        keys = {platform::Value(int64_t(-1)), platform::Value(int64_t(0))};
        values = {tiledRowsLocalized("Enable"), tiledRowsLocalized("Disable")};
    }
    const std::string prefix = online ? "Detail_Edit_TiledMap_ValidDuration_"
                                      : "Detail_Edit_TiledMap_Image_ValidDuration_";
    tiledRowsPushOptions(
        screen, tiledRowsLocalized(prefix + "TT"), tiledRowsLocalized(prefix + "MSG"), keys, values,
        platform::Value(int64_t(map->validDuration())),
        [weak, online, overlay](const platform::Value& key, const std::string&,
                                std::optional<std::string>*) {
            auto self = weak.lock();
            if (!self)
                return true;
            const int64_t chosen = key.int64Value();
            // The cast gives both branches of the conditional a common type; the two derived
            // pointers alone would not have one.
            std::shared_ptr<TRMapTiledMap> map =
                online ? std::static_pointer_cast<TRMapTiledMap>(online) : overlay;
            const int32_t before = map->validDuration();
            // Sets the duration through the derived pointer that is present, for apply as well as
            // for revert.
            auto set = [online, overlay](int32_t seconds) {
                online ? online->setValidDuration(seconds) : overlay->setValidDuration(seconds);
            };
            // Turns the stored number into row text: a duration for an online map, otherwise
            // "Enable" for a negative number and "Disable" for the rest.
            auto rowText = [online](int32_t seconds) -> std::optional<std::string> {
                if (online)
                    return TRDetailValueFormatter::formattedCacheValidDuration(seconds);
                return tiledRowsLocalized(seconds < 0 ? "Enable" : "Disable");
            };
            // Reduces an overlay's choice to -1 or 0, so no other number reaches its field. An
            // online map takes the chosen seconds unchanged.
            const int32_t after = online ? int32_t(chosen) : (chosen < 0 ? -1 : 0);
            TRValueWriteBack edit;
            edit.apply = [&] { set(after); };
            edit.revert = [&] { set(before); };
            edit.refresh = [&] {
                self->updateInformationCellWithTextValueRefreshUI(
                    TRDetailCellIDValidDuration, rowText(map->validDuration()), true);
            };
            edit.write =
                tiledRowsWrite(self->item(), false, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                    return dao.updateTileMapValidDurationOfItemID(map->validDuration(), id);
                });
            edit.failureLog = "Can not update valid duration of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// ---- Cache, template, server parts, scripts, request fields ----

void tiledRowsShowClearCache(Screen& screen, const std::shared_ptr<TRMapTiledMap>& map,
                             platform::IndexPath indexPath) {
    // The size is read once: it decides whether there is anything to clear and is the figure
    // quoted in the sheet.
    const uint64_t size = map->cacheSize();
    if (size == 0)
        return;
    WeakScreen weak = tiledRowsWeak(screen);
    KSPopAlertActions actions;
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        tiledRowsLocalized("Detail_Operation_ClearCache"), kTiledRowsActionDestructive,
        [weak, map] {
            if (auto self = weak.lock())
                self->clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(map, false, true,
                                                                                 true);
        }));
    // The sheet is attached to the row's cell. Without a table there is no cell, and the empty
    // pointer is passed on as it is.
    std::shared_ptr<platform::View> anchor;
    if (auto* table = screen.tableView())
        anchor = table->cellForRowAtIndexPath(indexPath);
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        KSFormat(tiledRowsLocalized("Detail_Operation_ClearCache_Confirm"),
                 TRStringFromDataSize(size)),
        actions, &screen, anchor);
}

// Edits the URL pattern in the multiline editor. Text is not refused: a pattern that fails the
// validity test is still kept and stored, and the row then reads "Invalid".
void tiledRowsEditURL(Screen& screen, const std::shared_ptr<TRMapOnlineTiledMap>& map) {
    WeakScreen weak = tiledRowsWeak(screen);
    // If the table is already in editing mode, the editor is asked to start editing immediately.
    const bool editing = screen.tableView() && screen.tableView()->isEditing();
    auto editor = TRInputMultilineViewController::
        inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
            tiledRowsLocalized("Detail_Edit_TiledMap_URL_TT"),
            tiledRowsLocalized("Detail_Edit_TiledMap_URL_MSG"), map->url(), TRInputContentTypeURL,
            editing, [weak, map](const std::string& text, std::optional<std::string>&) {
                auto self = weak.lock();
                if (!self)
                    return true;
                const auto before = map->url();
                // Judges the map's present URL, so after a revert it describes the old one. A map
                // without a URL counts as invalid.
                auto rowText = [&] {
                    const auto url = map->url();
                    const bool valid =
                        url && TRMapOnlineTiledMapText::isValidForTiledMapURLPattern(*url);
                    return tiledRowsLocalized(valid ? "Valid" : "Invalid");
                };
                TRValueWriteBack edit;
                edit.apply = [&] { map->setUrl(text); };
                edit.revert = [&] { map->setUrl(before); };
                edit.refresh = [&] {
                    self->updateInformationCellWithTextValueRefreshUI(TRDetailCellIDURL, rowText(),
                                                                      true);
                };
                edit.write = tiledRowsWrite(
                    self->item(), false, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                        return dao.updateTileMapURLPatternOfItemID(map->url(), id);
                    });
                // Clears the cache first, then looks for a missing server list, then reports the
                // edit; the screen is told last, once the follow-up work has been started.
                edit.announce = [&] {
                    tiledRowsClearCacheAfterEdit(*self, map);
                    // A pattern may contain a placeholder for server parts. Without a list to fill
                    // it the user is pointed to the other row; the edit itself stands.
                    const auto placeholder = TRMapOnlineTiledMapText::serverpartsParam(text);
                    const auto parts = map->serverParts();
                    // A missing list and an empty one are treated alike, since neither can replace
                    // the placeholder.
                    if (placeholder && (!parts || parts->empty())) {
                        const std::string partsTitle =
                            tiledRowsLocalized("Detail_Title_TiledMap_ServerParts");
                        self->showAlertWithTitleMessageInViewController(
                            KSFormat(
                                tiledRowsLocalized("Detail_TiledMap_Ask_Set_MultipleServer_TT_Fmt"),
                                partsTitle),
                            KSFormat(tiledRowsLocalized(
                                         "Detail_TiledMap_Ask_Set_MultipleServer_MSG_Fmt"),
                                     *placeholder, partsTitle),
                            self.get());
                    }
                    self->handleDidEditItem();
                };
                edit.failureLog = "Can not update URL of tiled map";
                TRDetailWriteBackValue(*self, edit);
                return true;
            });
    if (editor)
        screen.pushViewControllerAnimated(editor, true);
}

// Edits the list of server parts as one line of text. The list is shown joined with ", ", so the
// parts a and b appear as "a, b"; the map does the splitting when the text comes back.
void tiledRowsEditServerParts(Screen& screen, const std::shared_ptr<TRMapOnlineTiledMap>& map) {
    WeakScreen weak = tiledRowsWeak(screen);
    const auto parts = map->serverParts();
    std::string joined;
    // The separator is added once something has been collected, so the line does not begin with a
    // comma. A map without a list gives an empty line.
    for (const auto& part : parts.value_or(std::vector<std::string>{}))
        joined += (joined.empty() ? "" : ", ") + part;
    tiledRowsPushTextEditor(
        screen, "Detail_Edit_TiledMap_ServerParts_TT", "Detail_Edit_TiledMap_ServerParts_MSG",
        joined, kTiledRowsKeyboardNumbersAndPunctuation,
        [weak, map](const std::string& text, std::optional<std::string>*) {
            auto self = weak.lock();
            if (!self)
                return true;
            // Keeps the list itself, not its joined form, so a revert does not depend on splitting
            // the text again.
            const auto before = map->serverParts();
            // Built from the map's list after the split, so the row shows what the map understood,
            // which may differ from what was typed. An empty result reads "None".
            auto rowText = [&] {
                std::string shown;
                for (const auto& part : map->serverParts().value_or(std::vector<std::string>{}))
                    shown += (shown.empty() ? "" : ", ") + part;
                return shown.empty() ? tiledRowsLocalized("None") : shown;
            };
            TRValueWriteBack edit;
            edit.apply = [&] { map->setServerPartsWithString(text); };
            edit.revert = [&] { map->setServerParts(before); };
            edit.refresh = [&] {
                self->updateInformationCellWithTextValueRefreshUI(TRDetailCellIDServerParts,
                                                                  rowText(), true);
            };
            edit.write =
                tiledRowsWrite(self->item(), false, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                    // Writes the list as the map has split it; the typed text does not reach the
                    // store.
                    return dao.updateTileMapServerPartsOfItemID(map->serverParts(), id);
                });
            edit.failureLog = "Can not update server parts of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

// The script must load in its sandbox and define getTileUrl. A refusal with
// a message of its own leaves *message empty.
bool tiledRowsCheckScript(Screen& screen, bool javaScript, const std::string& text,
                          std::optional<std::string>& message) {
    // Handled before an evaluator is made, so an empty script gets its own message and not a load
    // error.
    if (text.empty()) {
        message = tiledRowsLocalized("InputScript_Error_Not_Empty");
        return false;
    }
    // Both factories write their complaint here. The evaluator serves this check alone and is
    // released when the function returns.
    std::string error;
    std::shared_ptr<KSScriptEvaluator> evaluator;
    if (javaScript)
        evaluator = KSJavaScriptEvaluator::initWithScriptErrorMessage(text, &error);
    else
        evaluator = KSLUAScriptEvaluator::initWithScriptErrorMessage(text, &error);
    // JavaScript can yield an evaluator and still report an error, so its error text counts as
    // well. For Lua a missing evaluator is the sole sign of failure.
    if (!evaluator || (javaScript && !error.empty())) {
        screen.showAlertWithTitleMessageInViewController(
            tiledRowsLocalized("InputScript_Error_Invalid_LUA_TT"), error, &screen);
        return false;
    }
    // Looks the function up by name without calling it, so a script that loads but fails when
    // called with a tile still passes.
    if (!evaluator->isFunctionExistsWithName("getTileUrl")) {
        message = tiledRowsLocalized("InputScript_Error_No_Func");
        return false;
    }
    return true;
}

// Edits the script of an online map whose type is JavaScript or Lua; for the URL type it does
// nothing. The language is fixed when the editor opens and later selects the check and the row.
void tiledRowsEditScript(Screen& screen, const std::shared_ptr<TRMapOnlineTiledMap>& map) {
    const TRTiledMapType type = map->tiledMapType();
    if (type != TRTiledMapTypeOnlineJS && type != TRTiledMapTypeOnlineLUA)
        return;
    const bool javaScript = type == TRTiledMapTypeOnlineJS;
    // Gives an empty Lua map a starting point to edit. It goes into the map in memory alone, with
    // no store write here, and the editor below picks it up through map->script(). JavaScript maps
    // get no template.
    if (!javaScript && map->script().value_or("").empty())
        map->setScript(std::string(kTiledRowsLuaTemplate));
    WeakScreen weak = tiledRowsWeak(screen);
    const bool editing = screen.tableView() && screen.tableView()->isEditing();
    auto editor = TRInputMultilineViewController::
        inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
            tiledRowsLocalized(javaScript ? "Detail_Edit_TiledMap_JavaScripts_TT"
                                          : "Detail_Edit_TiledMap_LuaScripts_TT"),
            tiledRowsLocalized(javaScript ? "Detail_Edit_TiledMap_JavaScripts_MSG"
                                          : "Detail_Edit_TiledMap_LuaScripts_MSG"),
            map->script(), javaScript ? TRInputContentTypeJavaScript : TRInputContentTypeLua,
            editing,
            [weak, map, javaScript](const std::string& text, std::optional<std::string>& message) {
                auto self = weak.lock();
                if (!self)
                    return true;
                // A refused script leaves before anything is changed, so the map keeps its script
                // and no write is attempted.
                if (!tiledRowsCheckScript(*self, javaScript, text, message))
                    return false;
                const auto before = map->script();
                TRValueWriteBack edit;
                edit.apply = [&] { map->setScript(text); };
                edit.revert = [&] { map->setScript(before); };
                // Picks the row by language and passes no text for it, since a whole script does
                // not fit a row.
                edit.refresh = [&] {
                    self->updateInformationCellWithTextValueRefreshUI(
                        javaScript ? TRDetailCellIDJavaScript : TRDetailCellIDLuaScript,
                        std::nullopt, true);
                };
                edit.write = tiledRowsWrite(
                    self->item(), false, [&](TRUserDataDAO& dao, uint64_t id, KSError*) {
                        return dao.updateTileMapScriptOfItemID(map->script(), id);
                    });
                // A new script can produce different tile addresses, so the tiles cached so far
                // are offered for clearing before the edit is reported.
                edit.announce = [&] {
                    tiledRowsClearCacheAfterEdit(*self, map);
                    self->handleDidEditItem();
                };
                edit.failureLog = "Can not update script of tiled map";
                TRDetailWriteBackValue(*self, edit);
                return true;
            });
    if (editor)
        screen.pushViewControllerAnimated(editor, true);
}

// Edits the request referer, user name or password of an online map. The three differ in a getter,
// a setter, a property and a subtitle, so a small table entry selects them and one completion
// serves all three.
void tiledRowsEditRequestField(Screen& screen, const std::shared_ptr<TRMapOnlineTiledMap>& map,
                               int64_t cellID) {
    struct Field {
        const char* subtitleKey;
        // Identifies the value in the store: these three are written as system properties of the
        // item, not through a tile map update of their own.
        TRSystemPropertyID property;
        // Pointers to members, so the same completion can read and write whichever value was
        // chosen. A call needs the outer parentheses, as in ((*map).*field.get)(), because the
        // call operator binds tighter than the member access.
        std::optional<std::string> (TRMapOnlineTiledMap::*get)() const;
        void (TRMapOnlineTiledMap::*set)(std::optional<std::string>);
    };
    // Left unset here because the if chain below assigns it in each branch. The last branch takes
    // whatever is neither referer nor user name, so a fourth field needs a branch before it.
    Field field;
    if (cellID == TRDetailCellIDRequestReferer)
        field = {"Detail_Edit_TiledMap_RequestReferer_MSG", TRSystemPropertyIDTileReferer,
                 &TRMapOnlineTiledMap::requestReferer, &TRMapOnlineTiledMap::setRequestReferer};
    else if (cellID == TRDetailCellIDAuthUserName)
        field = {"Detail_Edit_TiledMap_AuthUserName_MSG", TRSystemPropertyIDTileUserName,
                 &TRMapOnlineTiledMap::authUserName, &TRMapOnlineTiledMap::setAuthUserName};
    else
        field = {"Detail_Edit_TiledMap_AuthPassword_MSG", TRSystemPropertyIDTilePassword,
                 &TRMapOnlineTiledMap::authPassword, &TRMapOnlineTiledMap::setAuthPassword};
    WeakScreen weak = tiledRowsWeak(screen);
    tiledRowsPushTextEditor(
        screen, "Detail_Edit_TiledMap_RequestReferer_TT", field.subtitleKey, ((*map).*field.get)(),
        kTiledRowsKeyboardDefault,
        [weak, map, field, cellID](const std::string& text, std::optional<std::string>*) {
            auto self = weak.lock();
            if (!self)
                return true;
            const auto before = ((*map).*field.get)();
            TRValueWriteBack edit;
            // Empty text is set as an empty string, not as a missing value. The row treats both
            // alike and reads "None".
            edit.apply = [&] { ((*map).*field.set)(text); };
            edit.revert = [&] { ((*map).*field.set)(before); };
            edit.refresh = [&] {
                const auto value = ((*map).*field.get)().value_or("");
                self->updateInformationCellWithTextValueRefreshUI(
                    cellID, value.empty() ? tiledRowsLocalized("None") : value, true);
            };
            edit.write = tiledRowsWrite(
                self->item(), true, [&](TRUserDataDAO& dao, uint64_t id, KSError* error) {
                    return dao.updateSystemPropertyOfIDWithStringValueForItemOfID(
                        field.property, ((*map).*field.get)(), id, error);
                });
            edit.failureLog = "Can not update request field of tiled map";
            TRDetailWriteBackValue(*self, edit);
            return true;
        });
}

} // namespace

// Tile layer fields, a shape's drawing order, a GIS layer's zooms and order.
void TRDetailInfoViewController::editTiledMapOrOrderRowAtIndexPath(const TRDetailListItem& row,
                                                                   platform::IndexPath indexPath) {
    // The cell ID alone selects the editor; the index path is needed just to attach the cache
    // sheet to its row.
    const int64_t cellID = row.cellID();
    // Both casts may give null. A null online with a valid map is an ordinary case: a tile map
    // that is not an online one, for which the online rows below do nothing.
    auto map = std::dynamic_pointer_cast<TRMapTiledMap>(item_);
    auto online = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item_);
    // Shapes and GIS layers are handled first because they need no tile map and would not get past
    // the check that follows.
    switch (cellID) {
    case TRDetailCellIDShapeZOrder:
        if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item_))
            tiledRowsEditInteger(*this, tiledRowsShapeOrderField(shape));
        return;
    case TRDetailCellIDLayerMinZoom:
    case TRDetailCellIDLayerMaxZoom:
    case TRDetailCellIDLayerZOrder:
        if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(item_))
            tiledRowsEditInteger(*this, tiledRowsLayerField(layer, cellID));
        return;
    default:
        break;
    }
    // From here on the rows belong to a tile map, so another kind of item stops here and the calls
    // below can use map without testing it.
    if (!KSExpect(map != nullptr))
        return;
    switch (cellID) {
    case TRDetailCellIDTiledMapType:
        if (online)
            tiledRowsEditSourceType(*this, online);
        break;
    case TRDetailCellIDTiledMapOffsetX:
    case TRDetailCellIDTiledMapOffsetY:
        // One function serves both axes; the comparison tells it which row was chosen.
        tiledRowsEditOffset(*this, map, cellID == TRDetailCellIDTiledMapOffsetX);
        break;
    case TRDetailCellIDTiledMapScale:
        tiledRowsEditScale(*this, map);
        break;
    case TRDetailCellIDTiledMapZOrder:
        tiledRowsEditInteger(*this, tiledRowsMapOrderField(map));
        break;
    case TRDetailCellIDTiledMapMinZoom:
    case TRDetailCellIDTiledMapMaxZoom:
        tiledRowsEditInteger(*this,
                             tiledRowsZoomField(map, cellID == TRDetailCellIDTiledMapMinZoom));
        break;
    case TRDetailCellIDZoomDelta:
        tiledRowsEditZoomDelta(*this, map);
        break;
    case TRDetailCellIDMapProjection:
        tiledRowsEditProjection(*this, map);
        break;
    case TRDetailCellIDValidDuration:
        tiledRowsEditValidDuration(*this, map);
        break;
    case TRDetailCellIDCacheSize:
        tiledRowsShowClearCache(*this, map, indexPath);
        break;
    case TRDetailCellIDURL:
        // The pattern can be edited only while the map takes its addresses from a URL. The script
        // rows have the matching test inside their own function.
        if (online && online->tiledMapType() == TRTiledMapTypeOnlineURL)
            tiledRowsEditURL(*this, online);
        break;
    case TRDetailCellIDServerParts:
        // Needs an online map but not a particular source type, so server parts can be edited for
        // script maps too.
        if (online)
            tiledRowsEditServerParts(*this, online);
        break;
    case TRDetailCellIDJavaScript:
    case TRDetailCellIDLuaScript:
        // Both script rows lead to the same function, which takes the language from the map's type
        // and not from the row.
        if (online)
            tiledRowsEditScript(*this, online);
        break;
    case TRDetailCellIDRequestReferer:
    case TRDetailCellIDAuthUserName:
    case TRDetailCellIDAuthPassword:
        if (online)
            tiledRowsEditRequestField(*this, online, cellID);
        break;
    default:
        break;
    }
}
