#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/View.h"

// A subview keyed inside its container by a view ID, with the mark the
// container's reload sweeps by.
class KSContainerSubview {
public:
    virtual ~KSContainerSubview() = default;
    virtual int64_t viewID() const = 0;
    virtual void setViewID(int64_t viewID) = 0;
    virtual bool removableMark() const = 0;
    virtual void setRemovableMark(bool mark) = 0;
};

// A brick of a brick container: its size for the width still free in its
// row.
class KSBrickContainerSubview : public KSContainerSubview {
public:
    virtual platform::Size brickSizeThatFitsRowWidth(double width) = 0;
};

// Row layout styles of a row container's subviews.
enum KSRowContainerLayoutStyle : int32_t {
    // At the current position with its fitting height; the position moves
    // below it.
    KSRowContainerLayoutStyleStacked = 0,
    // Fills from the current position to the bottom; the position stays.
    KSRowContainerLayoutStyleFillRest = 1,
    // Fills the bounds inset by its margin; the position goes to the top.
    KSRowContainerLayoutStyleFillBounds = 2,
    // At the current position with its fitting height; the position stays.
    KSRowContainerLayoutStyleOverlay = 3,
};

class KSRowContainerSubview : public KSContainerSubview {
public:
    virtual double heightThatFitsRowWidth(double width) = 0;
    virtual bool isVisible() const = 0;
    virtual platform::EdgeInsets margin() const = 0;
    virtual void setMargin(const platform::EdgeInsets& margin) = 0;
    virtual int32_t layoutStyle() const = 0;
    virtual void setLayoutStyle(int32_t style) = 0;
};

class KSContainerView;

// Rebuilds a container's subviews in its reload: finds each wanted view by
// ID for update (so it stays), adds the missing ones.
class KSContainerViewDataSource {
public:
    virtual ~KSContainerViewDataSource() = default;
    virtual void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) = 0;
};

// Holds a changing set of keyed subviews, rebuilt by its data source in one
// pass that keeps the views still wanted and sweeps the rest. Subviews that
// are not container subviews are never marked, found or removed.
class KSContainerView : public platform::View {
public:
    explicit KSContainerView(const platform::Rect& frame = {});

    // Not retained.
    std::shared_ptr<KSContainerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<KSContainerViewDataSource>& dataSource) {
        dataSource_ = dataSource;
    }

    std::vector<std::shared_ptr<platform::View>> containerSubviews() const;
    // The first container subview with the ID, or null.
    std::shared_ptr<platform::View> subviewOfID(int64_t viewID) const;
    // The same, its removable mark cleared so the sweep keeps it.
    std::shared_ptr<platform::View> subviewOfIDForUpdate(int64_t viewID);
    template <typename T> std::shared_ptr<T> subviewOfIDAs(int64_t viewID) const {
        return std::dynamic_pointer_cast<T>(subviewOfID(viewID));
    }
    void removeAllSubviews();
    // The base answers the size given; the layouts their content size.
    virtual platform::Size contentSizeThatFits(platform::Size size);
    int64_t markAllInfoViewsAsRemovable();
    int64_t removeAllInfoViewsWithRemovableMark();
    // Marks every container subview, lets the data source rebuild, and
    // removes what is still marked.
    virtual void reloadAllSubviews();

    std::string className() const override { return "KSContainerView"; }

    // The view's container side, or null.
    static KSContainerSubview* containerSubviewOf(platform::View* view);

private:
    std::weak_ptr<KSContainerViewDataSource> dataSource_;
};
