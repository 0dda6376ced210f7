// The desktop's services behind the view layer's: the clipboard behind the
// pasteboard, the desktop's handlers behind URL opening, the file dialog
// behind the document picker, and files handed over on the command line.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSURLExtension.h"
#include "host/GtkHostInternal.h"
#include "host/HostApplication.h"
#include "host/HostFiles.h"
#include "host/HostSound.h"
#include "platform/Dispatch.h"
#include "ui/Application.h"
#include "ui/DocumentPicker.h"
#include "ui/Pasteboard.h"
#include "ui/TextField.h"

namespace platform::host {

namespace {

// --- Clipboard ---------------------------------------------------------------------

// What the clipboard held when last read (none before the first read
// completed): the pasteboard's reader answers from it at once, while reads
// of the desktop's clipboard complete later, on the main queue.
std::optional<std::vector<std::string>>& servicesClipboardText() {
    static auto* text = new std::optional<std::vector<std::string>>;
    return *text;
}

void servicesClipboardRead(GObject* source, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = nullptr;
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
    std::optional<std::vector<std::string>> strings;
    if (text)
        strings = std::vector<std::string>{text};
    else if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED)
        strings = std::vector<std::string>{}; // something that is not text
    g_free(text);
    if (error)
        g_error_free(error);
    if (!strings)
        return;
    DispatchQueue::main()->async([strings] { servicesClipboardText() = strings; });
}

void servicesClipboardChanged(GdkClipboard* clipboard, gpointer data) {
    (void)data;
    if (gdk_clipboard_is_local(clipboard))
        return; // our own write: the cache already holds it
    gdk_clipboard_read_text_async(clipboard, nullptr, servicesClipboardRead, nullptr);
}

void servicesBindClipboard() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return;
    GdkClipboard* clipboard = gdk_display_get_clipboard(display);
    g_signal_connect(clipboard, "changed", G_CALLBACK(servicesClipboardChanged), nullptr);
    servicesClipboardChanged(clipboard, nullptr);
    Pasteboard::generalPasteboard().setHostBinding(
        [clipboard](const std::vector<std::string>& strings) {
            servicesClipboardText() = strings;
            if (strings.empty())
                gdk_clipboard_set_content(clipboard, nullptr);
            else
                gdk_clipboard_set_text(clipboard, strings.front().c_str());
        },
        [] { return servicesClipboardText(); });
}

// --- URL opening -------------------------------------------------------------------

// The navigation programs a route is handed to and the desktop's maps
// ("geo:"). Links of other schemes (from notes, imported files) never leave,
// whatever the desktop has registered for them.
bool servicesIsHandOffScheme(const std::string& scheme) {
    static const char* const kSchemes[] = {"geo",        "waze",       "iosamap",      "baidumap",
                                           "yandexmaps", "yandexnavi", "comgooglemaps"};
    return std::find(std::begin(kSchemes), std::end(kSchemes), scheme) != std::end(kSchemes);
}

// The lower-case scheme of a well-formed hand-off link; nil for any other.
std::optional<std::string> servicesHandedScheme(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= url.size())
        return std::nullopt;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;
    }
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return std::nullopt;
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        c = char(std::tolower(u));
    }
    if (!servicesIsHandOffScheme(scheme))
        return std::nullopt;
    return scheme;
}

// A hand-off link leaves only for a program the desktop registered for
// its scheme.
bool servicesSchemeHasHandler(const std::string& url) {
    auto scheme = servicesHandedScheme(url);
    if (!scheme)
        return false;
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme->c_str());
    if (!app)
        return false;
    g_object_unref(app);
    return true;
}

// The link goes to the desktop's handler as one argument; no shell ever
// sees it.
bool servicesOpenURL(const std::string& url) {
    if (!isOpenableURL(url) && !servicesSchemeHasHandler(url)) {
        KSLog("Cannot open %@", url);
        return false;
    }
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (!ok)
        KSLog("Cannot open %@: %@", url, std::string(error ? error->message : "no handler"));
    if (error)
        g_error_free(error);
    return ok;
}

// A file is taken when the desktop has a default program for the type its
// name suggests (the file need not exist: open-in asks before making it);
// other links when they are openable at all, hand-off links when the
// desktop has a program for their scheme.
bool servicesCanOpenURL(const std::string& url) {
    if (!isOpenableURL(url))
        return servicesSchemeHasHandler(url);
    if (url.rfind("file:", 0) != 0)
        return true;
    const std::string name = std::filesystem::path(KSURL::path(url)).filename().string();
    if (name.empty())
        return false;
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    const bool found = app != nullptr;
    if (app)
        g_object_unref(app);
    g_free(type);
    return found;
}

// --- Document picker ---------------------------------------------------------------

struct ServicesOpenDialog {
    GtkFileChooserNative* chooser = nullptr;
    GtkWindow* parent = nullptr;
    std::shared_ptr<DocumentPicker> picker;
};

std::vector<ServicesOpenDialog*>& servicesOpenDialogs() {
    static auto* dialogs = new std::vector<ServicesOpenDialog*>;
    return *dialogs;
}

// Takes the dialog out of the list; the caller answers the picker.
void servicesForgetDialog(ServicesOpenDialog* dialog) {
    auto& dialogs = servicesOpenDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog->chooser));
    g_object_unref(dialog->chooser);
}

void servicesDialogResponse(GtkNativeDialog* native, int response, gpointer data) {
    auto* dialog = static_cast<ServicesOpenDialog*>(data);
    std::vector<std::string> urls;
    if (response == GTK_RESPONSE_ACCEPT) {
        GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
        for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
            auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
            if (char* path = g_file_get_path(file)) {
                urls.push_back(KSURL::fileURLWithPath(path));
                g_free(path);
            }
            g_object_unref(file);
        }
        if (files)
            g_object_unref(files);
    }
    std::shared_ptr<DocumentPicker> picker = dialog->picker;
    servicesForgetDialog(dialog);
    delete dialog;
    DispatchQueue::main()->async([picker, urls] {
        if (urls.empty())
            picker->finishCancelled();
        else
            picker->finishWithURLs(urls);
    });
}

GtkWindow* servicesKeyGtkWindow() {
    HostWindow* host = hostWindowOf(Window::keyWindow().get());
    return host && host->gtkWindow ? GTK_WINDOW(host->gtkWindow) : nullptr;
}

void servicesPresentPicker(const std::shared_ptr<DocumentPicker>& picker) {
    GtkWindow* parent = servicesKeyGtkWindow();
    if (!parent) {
        picker->finishCancelled();
        return;
    }
    bool folder = picker->mode() == DocumentPickerMode::Folder;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        folder ? "Choose a Folder" : "Open", parent,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
        "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                         picker->allowsMultipleSelection());
    if (!folder && !picker->documentTypes().empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "Documents");
        for (const std::string& type : picker->documentTypes())
            gtk_file_filter_add_suffix(filter, type.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        g_object_unref(filter);
    }
    auto* dialog = new ServicesOpenDialog{chooser, parent, picker};
    servicesOpenDialogs().push_back(dialog);
    g_signal_connect(chooser, "response", G_CALLBACK(servicesDialogResponse), dialog);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

} // namespace

void cancelDialogsOfWindow(GtkWindow* window) {
    std::vector<ServicesOpenDialog*> closing;
    for (ServicesOpenDialog* dialog : servicesOpenDialogs()) {
        if (dialog->parent == window)
            closing.push_back(dialog);
    }
    for (ServicesOpenDialog* dialog : closing) {
        std::shared_ptr<DocumentPicker> picker = dialog->picker;
        g_signal_handlers_disconnect_by_data(dialog->chooser, dialog);
        servicesForgetDialog(dialog);
        delete dialog;
        // The window is going: the delegate hears now, not from the queue.
        picker->finishCancelled();
    }
}

void installServices() {
    // A hardware keyboard takes no room on the screen: no keyboard
    // notifications.
    setSimulatedKeyboardHeight(0);
    servicesBindClipboard();
    Application::shared().setURLOpener(servicesOpenURL);
    Application::shared().setURLCanOpenChecker(servicesCanOpenURL);
    DocumentPicker::setPresenter(servicesPresentPicker);
    installWebViewEngine();
    installSoundAndNotifications();
}

OpenedFiles openCopiedFiles(const std::vector<std::pair<std::string, std::string>>& copies,
                            const std::optional<std::string>& sourceApplication) {
    Dictionary options;
    if (sourceApplication)
        options[Application::openURLOptionsSourceApplicationKey] = Value(*sourceApplication);
    OpenedFiles opened;
    for (const auto& [path, url] : copies) {
        const std::string shown = KSString::stringByReplacingInvalidUTF8(path);
        KSLog("Opening %@ as %@", shown, url);
        if (!Application::shared().openURLFromOutside(url, options)) {
            // Nobody took the copy: it would lie in the inbox unseen.
            KSLogError("Nothing opens %@", shown);
            ::unlink(KSURL::path(url).c_str());
            opened.refused.push_back(std::filesystem::path(shown).filename().string());
            continue;
        }
        ++opened.taken;
    }
    return opened;
}

void openFiles(const std::vector<std::string>& paths,
               const std::optional<std::string>& sourceApplication,
               std::function<void(const OpenedFiles&)> completion) {
    if (paths.empty()) {
        if (completion)
            DispatchQueue::main()->async([completion] { completion(OpenedFiles{}); });
        return;
    }
    DispatchQueue::global()->async([paths, sourceApplication, completion] {
        InboxCopies copied = copyFilesIntoInbox(paths);
        DispatchQueue::main()->async([copied, sourceApplication, completion] {
            OpenedFiles opened = openCopiedFiles(copied.copies, sourceApplication);
            opened.copyFailures = copied.failures;
            if (completion)
                completion(opened);
        });
    });
}

} // namespace platform::host
