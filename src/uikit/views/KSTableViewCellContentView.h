#pragma once

// A view that can be the content of a table cell: it measures its height
// for a width. The optional operations answer what their absence means.
class KSTableViewCellContentView {
public:
    virtual ~KSTableViewCellContentView() = default;
    virtual double bestHeightThatFitsWidth(double width) = 0;
    virtual void setEditingAnimated(bool editing, bool animated) {
        (void)editing;
        (void)animated;
    }
    virtual bool willLayoutInContentView() { return false; }
};
