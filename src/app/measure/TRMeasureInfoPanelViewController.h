#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainScreenProtocols.h"
#include "app/measure/TRMeasureBannerView.h"
#include "foundation/values/TRLocationCoordinate.h"
#include "map/manager/TRMapViewManagerProtocols.h"
#include "platform/Value.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

class TRCoordinateList;
class TRItem;
class TRMapAnnotation;
class TRMapItem;
class TRMapPolyline;
class TRMapViewManager;

enum TRMeasureType : int8_t {
    TRMeasureTypeDistance = 0,
    TRMeasureTypeArea = 1,
    TRMeasureTypeLineSegment = 2,
};

// The controller of the measuring tools, shown as a top-banner snap panel:
// it turns the measured item of the main map into texts in the units of the
// settings, lets the user pick a line and two points on it for measuring a
// stretch (from the selection, by a tap on the map or from a picker), hands
// the stretch to the map to draw, and follows edits and deletions of what
// was picked. Made with std::make_shared; main thread only.
class TRMeasureInfoPanelViewController : public TRBasicSnapPanelViewController,
                                         public TRMeasureBannerViewDelegate,
                                         public TRItemPickerPanelDelegate {
public:
    explicit TRMeasureInfoPanelViewController(int8_t measureType);
    ~TRMeasureInfoPanelViewController() override;

    static int32_t bannerViewDisplayModeForMeasureType(int8_t measureType);

    // Not retained.
    void setDelegate(const std::shared_ptr<TRMeasureInfoPanelViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    int8_t measureType() const { return measureType_; }
    void setMeasureTypeAnimated(int8_t measureType, bool animated);
    bool isCommonMeasuring() const {
        return measureType_ == TRMeasureTypeDistance || measureType_ == TRMeasureTypeArea;
    }
    bool isLineSegmentMeasuring() const { return measureType_ == TRMeasureTypeLineSegment; }

    // The banner, made on first request.
    std::shared_ptr<TRMeasureBannerView> infoView();

    std::shared_ptr<platform::View> panelContentView() override;
    int32_t defaultSnapPanelViewMode() const override { return TRSnapPanelViewModeTopBanner; }
    double statusBarHeight() override;

    void resetMeasuring();
    void clearAll();
    void clearResult();
    // The results of the item being measured; nothing for nil.
    void updateMeasureResultForItem(const std::shared_ptr<TRMapItem>& item);
    void setShowOperationTip(const std::string& tip);
    void hideOperationTips();

    void setLineSegmentMeasureLine(const std::shared_ptr<TRMapItem>& item);
    void setLineSegmentMeasureStartPoint(const std::shared_ptr<TRMapItem>& item);
    void setLineSegmentMeasureEndPoint(const std::shared_ptr<TRMapItem>& item);
    const std::shared_ptr<TRMapPolyline>& segmeasureLine() const { return segmeasure_Line_; }
    const std::shared_ptr<TRMapAnnotation>& segmeasureStartPoint() const {
        return segmeasure_StartPoint_;
    }
    const std::shared_ptr<TRMapAnnotation>& segmeasureEndPoint() const {
        return segmeasure_EndPoint_;
    }
    // The stretch between the picked points along the picked line; nil
    // unless measuring a stretch with all three picked.
    std::shared_ptr<TRCoordinateList> coordinateListForLineSegmentMeasuring() const;

    void handleDidPickItemsForCellAtCoordinate(const TRMapItemArray& items,
                                               TRTopDropbannerButtonColumnCell* cell,
                                               TRLocationCoordinate coordinate);
    void handleDidPickItemForCell(const std::shared_ptr<TRMapItem>& item,
                                  TRTopDropbannerButtonColumnCell* cell);
    // The only selected item of the main map; nil unless exactly one is.
    std::shared_ptr<TRMapItem> currentSelectItemOnTheOfMap() const;

    uint32_t implementedDataNotificationHandlers() const override;
    void handleDidEditItemNotification(const platform::Notification& n) override;
    void handleDidDeleteItemNotification(const platform::Notification& n) override;
    void handleDidEditItemOfIDs(const platform::IndexSet& itemIDs);

    void itemPickerPanelDidPickItem(TRItemPickerPanel& panel,
                                    const std::shared_ptr<TRItem>& item) override;
    void panelDidDismiss(KSShadowPanel& panel) override;

    void measureViewDidClickCloseButton(TRMeasureBannerView& view) override;
    void measureViewDidClickCancelOperationButton(TRMeasureBannerView& view) override;
    void measureViewDidClickPointCountButton(TRMeasureBannerView& view,
                                             platform::Button& button) override;
    void measureViewDidClickLine(TRMeasureBannerView& view) override;
    void measureViewDidClickPickStartPoint(TRMeasureBannerView& view) override;
    void measureViewDidClickPickEndPoint(TRMeasureBannerView& view) override;
    void measureViewDidChangeContentHeight(TRMeasureBannerView& view) override;

    TRTopDropbannerButtonColumnCell* tmpWorkingCell() const { return tmpWorkingCell_; }

    std::string className() const override { return "TRMeasureInfoPanelViewController"; }

private:
    void updateHorizontalDistanceVisibility();
    void clearColumn(TRTopDropbannerButtonColumnCell* cell);
    void pickForColumnTipPickingType(TRTopDropbannerButtonColumnCell* cell, const char* tipKey,
                                     uint32_t pickingType);
    bool isPickable(const std::shared_ptr<TRMapItem>& item,
                    const TRTopDropbannerButtonColumnCell* cell) const;
    // Cleared when a GIS-layer item, else picked again as the map's current
    // instance.
    void repickEditedForColumn(const std::shared_ptr<TRMapItem>& item,
                               TRTopDropbannerButtonColumnCell* cell);
    std::shared_ptr<TRItemPickerPanelDelegate> selfAsPickerDelegate();

    int8_t measureType_;
    std::weak_ptr<TRMeasureInfoPanelViewControllerDelegate> delegate_;
    std::shared_ptr<TRMeasureBannerView> infoView_;
    // Not retained: a column of the banner.
    TRTopDropbannerButtonColumnCell* tmpWorkingCell_ = nullptr;
    std::shared_ptr<TRMapPolyline> segmeasure_Line_;
    std::shared_ptr<TRMapAnnotation> segmeasure_StartPoint_;
    std::shared_ptr<TRMapAnnotation> segmeasure_EndPoint_;
};
