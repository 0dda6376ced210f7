#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/header/TRHierarchyHeaderView.h"
#include "model/document/TRDocumentItem.h"
#include "ui/Button.h"

// The sources a document list shows: 1 the Documents folder, 2 the cloud
// container's documents, 3 the online sample list.
using TRDocumentPickerContentType = int32_t;
inline constexpr TRDocumentPickerContentType TRDocumentPickerContentTypeLocal = 1;
inline constexpr TRDocumentPickerContentType TRDocumentPickerContentTypeiCloud = 2;
inline constexpr TRDocumentPickerContentType TRDocumentPickerContentTypeOnlineXML = 3;

class TRDocumentPickerHeaderView;

class TRDocumentPickerHeaderViewDelegate : public TRHierarchyHeaderViewDelegate {
public:
    virtual void headerViewDidChangeContentTypeFromToAnimated(TRDocumentPickerHeaderView& header,
                                                              TRDocumentPickerContentType from,
                                                              TRDocumentPickerContentType to,
                                                              bool animated) = 0;
    // The root entry of a source; nil when it has none.
    virtual std::shared_ptr<TRDocumentItem>
    headerViewDefaultRootItemForContentType(TRDocumentPickerHeaderView& header,
                                            TRDocumentPickerContentType type) = 0;
    virtual std::optional<std::string>
    headerViewDefaultDescriptionForContentType(TRDocumentPickerHeaderView& header,
                                               TRDocumentPickerContentType type) = 0;
};

// The document list's header: the breadcrumb header with, when the source
// may change, two tabs at the right for the Documents folder and the cloud
// container. The tab of the source shown is disabled. Main thread only.
class TRDocumentPickerHeaderView : public TRHierarchyHeaderView {
public:
    static constexpr double kBaseHeight = 59;
    static constexpr double kTabSide = 48;

    TRDocumentPickerHeaderView(TRDocumentPickerContentType type, bool enableContentTypeChange,
                               const std::shared_ptr<TRDocumentPickerHeaderViewDelegate>& delegate);

    std::shared_ptr<TRDocumentPickerHeaderViewDelegate> pickerDelegate() const;
    TRDocumentPickerContentType contentType() const { return contentType_; }
    bool enableContentTypeChange() const { return enableContentTypeChange_; }
    bool isListingLocalFiles() const { return contentType_ == TRDocumentPickerContentTypeLocal; }
    bool isListingiCloudFiles() const { return contentType_ == TRDocumentPickerContentTypeiCloud; }
    bool isListingOnlineXML() const { return contentType_ == TRDocumentPickerContentTypeOnlineXML; }
    const std::shared_ptr<platform::Button>& tabButtonLocal() const { return tabButtonLocal_; }
    const std::shared_ptr<platform::Button>& tabButtoniCloud() const { return tabButtoniCloud_; }

    // The source's root entry alone (no levels when it has none).
    void setContentTypeAnimated(TRDocumentPickerContentType type, bool animated);
    // The same source again changes nothing and tells nobody.
    void setContentTypeWithHierarchyItemsAnimated(TRDocumentPickerContentType type,
                                                  const std::vector<TRHierarchyItemPtr>& items,
                                                  bool animated);
    void updateUIVisibilityForContentType(TRDocumentPickerContentType type);
    void onClickTabButton(platform::Button* sender);

    double heightThatFitsBoundSize(platform::Size size) override;
    void customLayoutSubviews() override;
    std::string className() const override { return "TRDocumentPickerHeaderView"; }

private:
    bool enableContentTypeChange_ = false;
    TRDocumentPickerContentType contentType_ = 0;
    std::shared_ptr<platform::Button> tabButtonLocal_;
    std::shared_ptr<platform::Button> tabButtoniCloud_;
};
