#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/picker/TRDocumentPickerViewController.h"
#include "io/export/TRUserItemExportDAO.h"
#include "platform/Value.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRItem;
class TRUserItemExportLayerOption;
class TRStaticFileInfo;
class TRStaticMediaInfo;

// The screen every export of items to a file passes: it offers the file
// types that fit the items, the options of the chosen type, the name of
// the result, the GIS layers and system fields to write; then it runs the
// export front on a worker with a progress panel and moves the result into
// the caller's folder under a name that is not taken there. Most choices
// are also written to the export settings so the next export starts from
// them. Main thread only; made with std::make_shared.
class TRExportOptionViewController : public TRBasicTableViewController,
                                     public TRSimpleCellDelegate,
                                     public TRSwitchCellDelegate,
                                     public TRDocumentPickerViewControllerDelegate {
public:
    using Completion = std::function<void(const std::optional<std::string>& path, bool cancelled)>;

    static constexpr int64_t kSectionExport = 0;
    static constexpr int64_t kSectionType = 1;
    static constexpr int64_t kSectionParameters = 2;
    static constexpr int64_t kSectionLayers = 3;
    static constexpr int64_t kSectionSystemFields = 4;
    static constexpr int64_t kLayerSwitchID = 19;
    static constexpr int64_t kSystemFieldSwitchID = 22;
    // The tag of the picker that chooses the drawing reference file.
    static constexpr int64_t kReferenceFilePickerTag = 5;

    struct Request {
        std::vector<std::shared_ptr<TRItem>> items;
        std::optional<std::string> description;
        std::optional<std::string> title;
        bool canExportNone = false;
        std::optional<std::string> exportTitle;
        std::optional<std::string> exportFooterTitle;
        bool canExportFolder = false;
        std::string directoryPath;
        std::string messageFormat;
        Completion completion;
    };

    explicit TRExportOptionViewController(Request request);
    static std::shared_ptr<TRExportOptionViewController>
    viewControllerWithItemsDescriptionTitleCanExportNoneExportTitleExportFooterTitleCanExportFolderDirectoryPathMessageFormatOnCompletion(
        Request request) {
        return std::make_shared<TRExportOptionViewController>(std::move(request));
    }
    ~TRExportOptionViewController() override;

    // --- Checks of the input screens. Answer whether the text is taken;
    // *message is the refusal.
    static bool checkFileName(const std::string& name, std::optional<std::string>* message);
    static bool checkImageMaxDisplaySize(const std::string& text,
                                         std::optional<std::string>* message);

    // --- State.
    const std::vector<uint8_t>& validTypes() const { return m_validTypes; }
    uint8_t selectedType() const { return m_selectedType; }
    const std::vector<uint64_t>& parameters() const { return m_parameters; }
    const std::vector<uint8_t>& systemFields() const { return systemFields_; }
    const platform::Dictionary& options() const { return m_options; }
    platform::Dictionary& mutableOptions() { return m_options; }
    const std::string& fileNameWithoutExtension() const { return fileNameWithoutExtension_; }
    const std::optional<std::string>& singleFileName() const { return singleFileName_; }
    bool isExporting() const { return !m_noExport; }
    // The media and file statistics are in, and no layer list is computed.
    bool isSettled() const { return statisticsRead_ && !loadingLayers_; }
    bool isRunningExport() const { return runningExport_; }
    std::string fileName() const;
    std::optional<std::string> mainFileExtension() const;
    uint64_t fileCountOfExportingAttachment() const;
    bool hasChosenSingleFileInsteadOfMakingArchive() const;
    // The layer options of the GIS types; empty for the others.
    std::vector<std::shared_ptr<TRUserItemExportLayerOption>> layerOptions() const;

    // --- Choices as the rows and input screens make them.
    void selectExportType(uint8_t type);
    void setFileNameWithoutExtension(const std::string& name);
    void changeSwitchOfID(int64_t switchID, bool on, int64_t row = -1);
    void setImageMaxDisplaySize(uint32_t size);

    // --- Screen.
    void viewDidLoad() override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    void onClickBackOperation() override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;

    bool showSelectAllButtonInHeaderForSection(int64_t section) override;
    bool selectAllButtonHiddenInSection(int64_t section) override;
    bool selectAllButtonSelectedInSection(int64_t section) override;
    void didClickSelectAllButtonWithSelectedInSection(bool selected, int64_t section) override;

    void switchCellDidChange(TRSwitchCell& cell) override;
    // The reference file row's delete button clears the file.
    void cellDidTapAccessory(TRSimpleCell& cell) override;
    void documentPickerViewControllerDidPickDocument(TRDocumentPickerViewController& picker,
                                                     const TRDocumentItemPtr& document) override;

    std::string className() const override { return "TRExportOptionViewController"; }

private:
    // This screen as one of the roles it hands to its cells (not retained
    // by them).
    template <typename T> std::shared_ptr<T> roleAs() {
        auto self = sharedResponder();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(this)) : nullptr;
    }
    // Creation and layout.
    void collectValidTypes();
    void didSelectExportType();
    std::vector<uint64_t> parameterRowsOfType(uint8_t type);
    uint64_t nameRow() const;
    bool itemTypesContain(uint32_t itemType) const;
    bool writerAcceptsArbitraryFields(uint8_t type) const;
    std::vector<uint8_t> systemFieldsOfType(bool withFieldRow) const;
    void startReadStatistics();
    void didReadStatistics(std::shared_ptr<TRStaticMediaInfo> media,
                           std::shared_ptr<TRStaticFileInfo> files);
    void adjustMediaAttachmentSingleFileName();
    void startReloadGDALLayerOptions();
    void applyLayerOptions(std::vector<std::shared_ptr<TRUserItemExportLayerOption>> options);
    // Cells.
    std::shared_ptr<platform::TableViewCell> cellForExportType(uint8_t type);
    std::shared_ptr<platform::TableViewCell> parameterCell(platform::TableView& tableView,
                                                           uint64_t rowID);
    std::shared_ptr<platform::TableViewCell> layerCell(int64_t row);
    std::shared_ptr<platform::TableViewCell> systemFieldCell(int64_t row);
    std::optional<std::string> valueTextOfRow(uint64_t rowID) const;
    bool switchStateOfRow(uint64_t rowID) const;
    // Row actions.
    void showTypePanel();
    void pushFileNameInput(bool folderName);
    void pushDescriptionInput();
    void pushDisplaySizeInput();
    void pushChoiceInput(uint64_t rowID);
    void pushTextOptionInput(uint64_t rowID);
    void pushRangeInput(uint64_t rowID);
    void pushSystemFieldNameInput(uint8_t field);
    void pushReferenceFilePicker();
    void setReferenceFilePath(const std::optional<std::string>& path);
    void reloadParameterRow(uint64_t rowID);
    // The export.
    void finishExport(const std::string& workFolder, const std::string& target,
                      const std::string& destination, bool singleFile, bool succeeded,
                      bool cancelled, const KSError& error);
    void showExportFailure(const KSError& error);

    std::vector<std::shared_ptr<TRItem>> m_items;
    std::optional<std::string> m_title;
    std::optional<std::string> m_exportTitle;
    std::optional<std::string> m_exportFooterTitle;
    bool m_canExportNone = false;
    bool m_canExportFolder = false;
    platform::IndexSet m_itemTypes;
    std::vector<uint8_t> m_validTypes;
    uint8_t m_selectedType = 0;
    bool m_noExport = false;
    std::vector<uint64_t> m_parameters;
    std::string m_directoryPath;
    std::string m_messageFormat;
    platform::Dictionary m_options;
    bool m_hasTrackPathWithTime = false;
    std::shared_ptr<TRStaticMediaInfo> _staticMediaInfo;
    std::shared_ptr<TRStaticFileInfo> _staticFileInfo;
    std::optional<bool> _mediaAttachmentSingleImageHasAlphaChannel;
    bool m_hasPlacemark = false;
    Completion completionBlock;
    std::string fileNameWithoutExtension_;
    std::optional<std::string> singleFileName_;
    std::vector<uint8_t> systemFields_;
    void rememberLayerChoices();
    // Each layer the user could switch, as last shown, with its choice.
    std::vector<std::shared_ptr<TRUserItemExportLayerOption>> layerChoices_;

    bool statisticsRead_ = false;
    bool loadingLayers_ = false;
    bool runningExport_ = false;
};
