#pragma once

#include <memory>
#include <string>

#include "ui/View.h"

class TRMapAnnotation;
class TROnMapEditView;

// Hears an on-map edit: its start, each step and its end. The delegate
// reads the editor's value on each call and applies it to the item; the
// editor never writes to the item itself.
class TROnMapEditViewDelegate {
public:
    virtual ~TROnMapEditViewDelegate() = default;
    virtual void onmapEditorDidStartEditForItem(TROnMapEditView& editor,
                                                const std::shared_ptr<TRMapAnnotation>& item) = 0;
    virtual void onmapEditorDidUpdateEditForItem(TROnMapEditView& editor,
                                                 const std::shared_ptr<TRMapAnnotation>& item) = 0;
    virtual void onmapEditorDidEndEditForItem(TROnMapEditView& editor,
                                              const std::shared_ptr<TRMapAnnotation>& item) = 0;
};

// A small view laid over the map on top of one annotation while the user
// changes one of its visual properties with the finger. The map container
// keeps it centred on its target. Main thread only.
class TROnMapEditView : public platform::View {
public:
    // Zero frame, clear background; then the subclass builds its bounds and
    // subviews.
    template <typename T = TROnMapEditView>
    static std::shared_ptr<T> initWithTargetItemDelegate(std::shared_ptr<TRMapAnnotation> target,
                                                         TROnMapEditViewDelegate* delegate) {
        auto editor = std::make_shared<T>();
        editor->setTargetItem(std::move(target));
        editor->setDelegate(delegate);
        editor->initializeBoundsAndSubviews();
        return editor;
    }

    TROnMapEditView();
    ~TROnMapEditView() override;

    const std::shared_ptr<TRMapAnnotation>& targetItem() const { return targetItem_; }
    void setTargetItem(std::shared_ptr<TRMapAnnotation> item) { targetItem_ = std::move(item); }
    TROnMapEditViewDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(TROnMapEditViewDelegate* delegate) { delegate_ = delegate; }

    void handleDidStartEdit();
    void handleDidUpdateEdit();
    void handleDidEndEdit();

    // Empty bounds here; subclasses build their bounds and subviews.
    virtual void initializeBoundsAndSubviews();

    std::string className() const override { return "TROnMapEditView"; }

private:
    std::shared_ptr<TRMapAnnotation> targetItem_;
    TROnMapEditViewDelegate* delegate_ = nullptr;
};
