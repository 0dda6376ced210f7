/*
 * Holds the contents of a mail and tells a delegate how composing ended. Setters fill the fields,
 * getters read them back, and finishWithResult passes a result on without altering what is held.
 * Whether mail can be sent is one flag for the whole process, which the composer's own methods do
 * not consult.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "platform/Value.h"
#include "ui/ViewController.h"

namespace platform {

class MailComposeViewController;

enum class MailComposeResult : int32_t { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The error is a default KSError whatever the result, Failed included, so tell the outcome
    // from the result. It lives only for the call; copy it to keep it.
    virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller,
                                                          MailComposeResult result,
                                                          const KSError& error) = 0;
};

// A mail to compose and hand to the desktop's mail program. This machine
// has none, so `canSendMail` answers NO unless a test says otherwise; the
// composer then only records what it was given, for the test to read.
class MailComposeViewController : public ViewController {
public:
    struct Attachment {
        Bytes data;
        std::string mimeType;
        std::string fileName;
    };

    static bool canSendMail() { return canSendMail_.load(); }
    static void setCanSendMailForTesting(bool can) { canSendMail_.store(can); }

    // Null when no delegate was set or it has since gone.
    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const {
        return delegate_.lock();
    }
    void setMailComposeDelegate(const std::shared_ptr<MailComposeViewControllerDelegate>& d) {
        delegate_ = d;
    }
    void setToRecipients(std::vector<std::string> recipients) {
        toRecipients_ = std::move(recipients);
    }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    void setMessageBodyIsHTML(std::string body, bool isHTML) {
        body_ = std::move(body);
        bodyIsHTML_ = isHTML;
    }
    // Attachments add up in the order of the calls, and equal names are kept as separate entries.
    void addAttachmentDataMimeTypeFileName(Bytes data, std::string mimeType, std::string name) {
        attachments_.push_back({std::move(data), std::move(mimeType), std::move(name)});
    }

    const std::vector<std::string>& toRecipients() const { return toRecipients_; }
    const std::string& subject() const { return subject_; }
    const std::string& messageBody() const { return body_; }
    bool isBodyHTML() const { return bodyIsHTML_; }
    const std::vector<Attachment>& attachments() const { return attachments_; }

    // Ends the composer as the user would (tests): the delegate hears it.
    void finishWithResult(MailComposeResult result) {
        // The locked pointer keeps the delegate alive through the call, even if its last other
        // owner lets go meanwhile. Without a delegate nothing happens.
        if (auto delegate = delegate_.lock())
            delegate->mailComposeControllerDidFinishWithResult(*this, result, KSError());
    }

    std::string className() const override { return "MailComposeViewController"; }

private:
    static inline std::atomic<bool> canSendMail_{false};
    // Weak, so that a delegate owning its composer does not form a cycle.
    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
    std::vector<std::string> toRecipients_;
    std::string subject_;
    std::string body_;
    bool bodyIsHTML_ = false;
    std::vector<Attachment> attachments_;
};

} // namespace platform
