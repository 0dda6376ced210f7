/*
 * Declares the view that shows one bulk property setting and the table row that carries it. The
 * view keeps a shared pointer to the setting and a flag for its details, and the row keeps a
 * shared pointer to the view. A plain height request goes through the routine that takes a layout
 * flag, with that flag off.
 */
#pragma once

#include <memory>

#include "store/settings/TRBulkEditPropertySetting.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/views/KSTableViewCellContentView.h"

// One saved bulk setting in the load panel: its title and, while details
// show, a rounded box with the target class's icon and title, the filter
// expression (coloured when it compiles) and "[name]: value". Main thread.
class TRBulkEditPropertySettingCellView : public platform::View, public KSTableViewCellContentView {
public:
    static constexpr double kMaxExpressionHeight = 200;

    explicit TRBulkEditPropertySettingCellView(const platform::Rect& frame = {});

    // Returns a reference to the view's own pointer, so it follows later setSetting calls. Copy
    // the pointer to hold on to one setting.
    const std::shared_ptr<TRBulkEditPropertySetting>& setting() const { return setting_; }
    void setSetting(const std::shared_ptr<TRBulkEditPropertySetting>& setting);
    bool showSettingContent() const { return showSettingContent_; }
    void setShowSettingContent(bool show);

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::View>& detailBox() const { return box_; }
    const std::shared_ptr<platform::Label>& classLabel() const { return classLabel_; }
    const std::shared_ptr<platform::Label>& expressionLabel() const { return expressionLabel_; }
    const std::shared_ptr<platform::Label>& propertyLabel() const { return propertyLabel_; }

    double bestHeightThatFitsWidthLayout(double width, bool layout);
    // Asks for the height alone: with layout false this is a measuring call, while callers that
    // want the placing pass use the two-argument form with true.
    double bestHeightThatFitsWidth(double width) override {
        return bestHeightThatFitsWidthLayout(width, false);
    }
    void layoutSubviews() override;

    std::string className() const override { return "TRBulkEditPropertySettingCellView"; }

private:
    void fill();

    std::shared_ptr<TRBulkEditPropertySetting> setting_;
    // Starts false, so a new view counts as title only until setShowSettingContent(true) is
    // called.
    bool showSettingContent_ = false;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::View> box_;
    std::shared_ptr<platform::ImageView> classIcon_;
    std::shared_ptr<platform::Label> classLabel_;
    std::shared_ptr<platform::View> classSeparator_;
    std::shared_ptr<platform::Label> expressionLabel_;
    std::shared_ptr<platform::View> expressionSeparator_;
    std::shared_ptr<platform::Label> propertyLabel_;
};

// The table row holding one setting view across its content.
class TRBulkEditPropertySettingCell : public TRSimpleCell {
public:
    // Takes the view by value, so the row shares ownership and the caller may keep its own pointer
    // to it.
    explicit TRBulkEditPropertySettingCell(std::shared_ptr<TRBulkEditPropertySettingCellView> view);
    const std::shared_ptr<TRBulkEditPropertySettingCellView>& settingView() const { return view_; }
    void layoutSubviews() override;
    std::string className() const override { return "TRBulkEditPropertySettingCell"; }

private:
    std::shared_ptr<TRBulkEditPropertySettingCellView> view_;
};
