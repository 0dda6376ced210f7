#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/Label.h"
#include "ui/View.h"

// A read-only name and value row of the property info views. The cell ID
// gives the row its default name; containers line the value column up
// across rows (originXForValueLabel) and sweep away rows still marked
// removable after an update.
class TRPropertyInfoCell : public platform::View {
public:
    // Custom-property rows, named by their property.
    static constexpr uint64_t kCustomPropertyCellID = 53;

    TRPropertyInfoCell(uint64_t cellID, const std::optional<std::string>& name,
                       const std::optional<std::string>& value);

    // A cell of the class for the ID, with its default name and no value.
    template <typename T = TRPropertyInfoCell>
    static std::shared_ptr<T> cellWithID(uint64_t cellID) {
        return std::make_shared<T>(cellID, defaultNameForCellID(cellID), std::nullopt);
    }
    // The localized name of the ID (short ones in a window narrower than
    // 360 points); none for an ID without one.
    static std::optional<std::string> defaultNameForCellID(uint64_t cellID);

    uint64_t cellID() const { return cellID_; }
    std::string name() const { return nameLabel_->text(); }
    void setName(const std::string& name);
    std::string value() const { return valueLabel_->text(); }
    void setValue(const std::string& value);
    // Only while the value shows text.
    void setValueColor(const platform::Color& color);
    bool removable() const { return removable_; }
    void setRemovable(bool removable) { removable_ = removable; }
    double originXForValueLabel() const { return originXForValueLabel_; }
    void setOriginXForValueLabel(double x);
    double nameLabelWidth() const { return nameLabelWidth_; }
    virtual double minOriginOXForValueLabel() const;
    virtual double minHeight() const { return 18; }
    void updateNameLabelWidth();

    const std::shared_ptr<platform::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<platform::Label>& valueLabel() const { return valueLabel_; }

    void layoutSubviews() override;
    std::string className() const override { return "TRPropertyInfoCell"; }

protected:
    static std::shared_ptr<platform::Label> makeInfoLabel(const platform::Color& color);

private:
    uint64_t cellID_ = 0;
    std::shared_ptr<platform::Label> nameLabel_;
    std::shared_ptr<platform::Label> valueLabel_;
    bool removable_ = false;
    double originXForValueLabel_ = 0;
    double nameLabelWidth_ = 0;
};

// The large style: name, a big value and a unit line under it.
class TRLargePropertyInfoCell : public TRPropertyInfoCell {
public:
    TRLargePropertyInfoCell(uint64_t cellID, const std::optional<std::string>& name,
                            const std::optional<std::string>& value);

    std::string unit() const { return unitLabel_->text(); }
    void setUnit(const std::string& unit);
    const std::shared_ptr<platform::Label>& unitLabel() const { return unitLabel_; }

    double minOriginOXForValueLabel() const override { return 0; }
    double minHeight() const override { return 54; }
    void layoutSubviews() override;
    std::string className() const override { return "TRLargePropertyInfoCell"; }

private:
    std::shared_ptr<platform::Label> unitLabel_;
};
