#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class DocumentPicker;

// Told once per presentation: the files (or the folder) chosen, as file
// URLs, or a cancel.
class DocumentPickerDelegate {
public:
    virtual ~DocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentsAtURLs(DocumentPicker& picker,
                                                      const std::vector<std::string>& urls) {
        (void)picker;
        (void)urls;
    }
    virtual void documentPickerWasCancelled(DocumentPicker& picker) { (void)picker; }
};

enum class DocumentPickerMode : int32_t { Open = 0, Folder = 1 };

// Asks the person for files to open (of the document types given, as file
// name extensions without the dot; none: any file) or for a folder. The
// window host installs the presenter that shows the desktop's dialog;
// without one a presentation is cancelled at once. Main thread only.
class DocumentPicker : public std::enable_shared_from_this<DocumentPicker> {
public:
    DocumentPicker(std::vector<std::string> documentTypes, DocumentPickerMode mode);

    const std::vector<std::string>& documentTypes() const { return documentTypes_; }
    DocumentPickerMode mode() const { return mode_; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultiple_ = allows; }

    // Not retained.
    std::shared_ptr<DocumentPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<DocumentPickerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // Shows the picker; its answer arrives through finish* (from the main
    // queue, never inside this call). A picker already showing is not shown
    // twice.
    void present();
    bool isPresented() const { return presented_; }

    // For presenters: the answer, told to the delegate once.
    void finishWithURLs(const std::vector<std::string>& urls);
    void finishCancelled();

    // The host's dialog: it keeps the picker until it answers.
    using Presenter = std::function<void(const std::shared_ptr<DocumentPicker>& picker)>;
    static void setPresenter(Presenter presenter);

private:
    std::vector<std::string> documentTypes_;
    DocumentPickerMode mode_;
    bool allowsMultiple_ = false;
    bool presented_ = false;
    std::weak_ptr<DocumentPickerDelegate> delegate_;
};

} // namespace platform
