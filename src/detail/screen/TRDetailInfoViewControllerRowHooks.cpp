#include <atomic>

#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailTitleIconStyleEditing.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/log/KSFileLog.h"

// The row editors and screens the row selection hands over to that are not
// built yet. Each says once in the event log that it was asked and does
// nothing, so the screen stays as it was; each is replaced by its editor.

namespace {

void rowHookLogOnce(std::atomic<bool>& logged, const char* operation) {
    if (!logged.exchange(true))
        KSLog("Detail screen: %@ is not available yet", operation);
}

} // namespace

// Fields, rules, the associated class, class relations, parent and links.
void TRDetailInfoViewController::didSelectStructureRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    (void)tableView;
    (void)indexPath;
    static std::atomic<bool> logged{false};
    rowHookLogOnce(logged, "the structure rows");
}

// What the title, notes and text-overlay views report while they are edited
// (new title and subtitle, the icon tapped, notes and text typed).
class TRDetailContentEditingHooks : public TRDetailTitleViewDelegate,
                                    public TRNoteViewDelegate,
                                    public TRTextContentCellContentViewDelegate {
public:
    void detailTitleViewDidChangeTitle(TRDetailTitleView&) override { title(); }
    void detailTitleViewDidEditTitle(TRDetailTitleView&) override { title(); }
    void detailTitleViewDidChangeSubtitle(TRDetailTitleView&) override { title(); }
    void detailTitleViewDidEditSubtitle(TRDetailTitleView&) override { title(); }
    // The screen owns the hooks, so it outlives them.
    explicit TRDetailContentEditingHooks(TRDetailInfoViewController& screen) : screen_(screen) {}
    void detailTitleViewDidTapIcon(TRDetailTitleView&) override {
        TRDetailOpenStyleEditingOfTitleIcon(screen_);
    }
    void detailTitleViewDidTapStarButton(TRDetailTitleView&) override {}
    void noteViewDidBeginEditing(TRNoteView&) override { notes(); }
    void noteViewDidChange(TRNoteView&) override { notes(); }
    void noteViewDidEndEditing(TRNoteView&) override { notes(); }
    void textContentCellContentViewDidBeginEditing(TRTextContentCellContentView&) override {
        text();
    }
    void textContentCellContentViewDidChange(TRTextContentCellContentView&) override {}
    void textContentCellContentViewDidEndEditing(TRTextContentCellContentView&) override { text(); }
    void
    textContentCellContentViewDidChangeHeightWhileEditing(TRTextContentCellContentView&) override {
        text();
    }

private:
    TRDetailInfoViewController& screen_;

    static void title() {
        static std::atomic<bool> logged{false};
        rowHookLogOnce(logged, "title and subtitle editing");
    }
    static void notes() {
        static std::atomic<bool> logged{false};
        rowHookLogOnce(logged, "notes editing");
    }
    static void text() {
        static std::atomic<bool> logged{false};
        rowHookLogOnce(logged, "text content editing");
    }
};

void TRDetailInfoViewController::installContentEditingHooks() {
    // The views keep their delegates weakly: the screen holds this one.
    contentEditingHooks_ = std::make_shared<TRDetailContentEditingHooks>(*this);
    titleView_->setDelegate(contentEditingHooks_);
    noteView_->setDelegate(contentEditingHooks_);
    textContentView_->setDelegate(contentEditingHooks_);
    installConditionExpressionEditing();
}
