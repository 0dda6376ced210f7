/*
 * Provides URL sessions, requests, responses and data tasks on top of libcurl. A session makes
 * tasks; resume() sends run() to a global dispatch queue, where one blocking transfer feeds
 * libcurl's callbacks, and complete() posts the outcome to the session's delegate queue. The
 * response is delivered before the first body byte, or at the end if there is no body. A cancel
 * merely sets an atomic flag that the running transfer looks at, so the libcurl handle is touched
 * by the worker thread alone. Tasks hold their session strongly, while the session holds them
 * weakly.
 */
#include "foundation/net/URLSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

#include <curl/curl.h>
#include <strings.h>

#include "foundation/text/KSStringCore.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace net {

namespace {

// Header names compare without regard to case. Sizes are compared first, which keeps std::equal
// inside b, and the casts are needed because std::tolower is undefined for negative char values.
bool sameFieldName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The first match wins when a field occurs more than once.
std::optional<std::string> findField(const HTTPHeaderFields& fields, std::string_view name) {
    for (const auto& [field, value] : fields)
        if (sameFieldName(field, name))
            return value;
    return std::nullopt;
}

std::string trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

// The value of one parameter ("charset", "filename") of a header value.
std::optional<std::string> headerParameter(std::string_view value, std::string_view name) {
    // For text/html; charset="utf-8" the search skips to the first semicolon, reads the name
    // charset up to the equals sign, takes the rest as value and strips the quotes, giving utf-8.
    // The part before the first semicolon is never taken for a parameter.
    size_t pos = 0;
    while ((pos = value.find(';', pos)) != std::string_view::npos) {
        ++pos;
        size_t eq = value.find('=', pos);
        if (eq == std::string_view::npos)
            return std::nullopt;
        // A piece without an equals sign does not end the search. In "x; b; charset=u" the first
        // name read is "b; charset", which does not match; the next round starts after b and finds
        // charset.
        if (sameFieldName(trimmed(value.substr(pos, eq - pos)), name)) {
            size_t end = value.find(';', eq + 1);
            std::string v = trimmed(value.substr(
                eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return std::nullopt;
}

// Tasks run on several threads at once, so the global set-up goes through call_once, and each
// run() passes here before it creates a handle.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Codes caused by this code's own callbacks, such as an abort or a refused write, need no case
// here: run() recognises cancel, refusal and an oversized body from its flags before it asks for a
// translation.
int64_t urlErrorCode(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorTimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLErrorHTTPTooManyRedirects;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return URLErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
        return URLErrorBadServerResponse;
    case CURLE_FILE_COULDNT_READ_FILE:
        return URLErrorFileDoesNotExist;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return URLErrorSecureConnectionFailed;
    default:
        return URLErrorUnknown;
    }
}

KSError urlError(int64_t code, const std::string& description, const std::string& url) {
    return KSError(URLErrorDomain, code,
                   platform::Dictionary{{KSLocalizedDescriptionKey, platform::Value(description)},
                                        {URLErrorFailingURLStringKey, platform::Value(url)}});
}

} // namespace

// ---- requests and responses ----

URLRequest::URLRequest(std::string url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

// Replaces the value in place if the field is already there in any letter case, keeping the name
// as first spelled; otherwise the field is appended.
void URLRequest::setValueForHTTPHeaderField(std::string value, const std::string& field) {
    for (auto& [name, v] : headers_) {
        if (sameFieldName(name, field)) {
            v = std::move(value);
            return;
        }
    }
    headers_.emplace_back(field, std::move(value));
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    return findField(headers_, field);
}

URLResponse::URLResponse(std::string url, int64_t statusCode, int64_t expectedContentLength,
                         HTTPHeaderFields headers)
    : url_(std::move(url)), statusCode_(statusCode), expectedContentLength_(expectedContentLength),
      headers_(std::move(headers)) {}

std::optional<std::string> URLResponse::valueForHTTPHeaderField(std::string_view field) const {
    return findField(headers_, field);
}

std::optional<std::string> URLResponse::MIMEType() const {
    auto type = valueForHTTPHeaderField("Content-Type");
    if (!type)
        return std::nullopt;
    // Without a semicolon find() gives npos and the whole value is taken. "Text/HTML;
    // charset=utf-8" becomes text/html.
    std::string t = trimmed(std::string_view(*type).substr(0, type->find(';')));
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return t;
}

std::optional<std::string> URLResponse::textEncodingName() const {
    auto type = valueForHTTPHeaderField("Content-Type");
    return type ? headerParameter(*type, "charset") : std::nullopt;
}

// Tries the filename of Content-Disposition first, then the last component of the URL's path, and
// falls back to "Unknown", so the result is not empty when the URL offers no name.
std::string URLResponse::suggestedFilename() const {
    if (auto disposition = valueForHTTPHeaderField("Content-Disposition")) {
        auto name = headerParameter(*disposition, "filename");
        if (name && !name->empty())
            return KSString::lastPathComponent(*name);
    }
    std::string path = url_;
    size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    // Cut before the last component is taken, so that a slash in the query cannot be mistaken for
    // a path separator: /a/b%20c.txt?x=1/2 gives b%20c.txt, and decoding then makes it "b c.txt".
    path = path.substr(0, path.find_first_of("?#"));
    std::string last = KSString::lastPathComponent(path);
    // If the percent escapes cannot be decoded, the name stays as it was written in the URL.
    if (auto decoded = KSString::stringByRemovingPercentEncoding(last))
        last = *decoded;
    if (last.empty() || last == "/")
        return "Unknown";
    return last;
}

// ---- tasks ----

namespace {

// What libcurl's callbacks see of a running transfer.
struct TransferWatch {
    // Fields of the latest answer alone; onHeader() empties the list at each new status line.
    HTTPHeaderFields headers;
    // When a byte last moved either way; the stall limit counts from here.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t bytesSeen = 0;
    // Points at the task's own flag and must be set before the transfer starts, since onProgress()
    // and the transfer loop read it without a null check.
    const std::atomic<bool>* cancelled = nullptr;
};

} // namespace

// State of one run, living on the stack of run() and used by its thread. A task cancelled before
// it was resumed gets an empty one, just to pass through complete().
struct URLSessionDataTask::Transfer {
    CURL* curl = nullptr;
    std::string url;
    TransferWatch watch;
    bool responseDelivered = false;
    bool refused = false; // the response was answered with Cancel
    bool tooLong = false; // the body passed the session's maximum
    platform::Bytes body;
};

URLSessionDataTask::URLSessionDataTask(std::shared_ptr<URLSession> session, URLRequest request,
                                       URLSessionDataTaskCallbacks callbacks,
                                       URLDataTaskCompletionHandler completionHandler)
    : session_(std::move(session)), request_(std::move(request)), callbacks_(std::move(callbacks)),
      completionHandler_(std::move(completionHandler)) {}

// A task starts at most once. resumed_ is claimed under the lock, so when resume() and cancel()
// race, one of them takes the task and the other sees it taken. The queued block holds the task,
// which the session itself does not keep alive.
void URLSessionDataTask::resume() {
    {
        std::lock_guard lock(mutex_);
        if (resumed_)
            return;
        resumed_ = true;
    }
    state_.store(int(URLSessionTaskState::Running));
    auto self = shared_from_this();
    platform::DispatchQueue::global()->async([self] { self->run(); });
}

// A started task is merely flagged, and run() reports the cancellation when the transfer stops.
// For a task not yet started, claiming resumed_ makes a later resume() do nothing and a second
// cancel() take the started path, so the completion is posted once.
void URLSessionDataTask::cancel() {
    int state = state_.load();
    if (state == int(URLSessionTaskState::Completed))
        return;
    cancelled_.store(true);
    state_.store(int(URLSessionTaskState::Canceling));
    bool started;
    {
        std::lock_guard lock(mutex_);
        started = resumed_;
        resumed_ = true;
    }
    if (!started) { // never resumed: complete at once with the cancellation
        Transfer transfer;
        complete(transfer, urlError(URLErrorCancelled, "cancelled", request_.url()));
    }
}

URLSessionTaskState URLSessionDataTask::state() const {
    return URLSessionTaskState(state_.load());
}

URLResponseRef URLSessionDataTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

namespace {

// Receives one header line per call. "Content-Length: 42" with its line end is split at the first
// colon and trimmed to the pair Content-Length and 42; the blank line that ends the headers has no
// colon and is ignored. Returning anything but the full size would make libcurl fail the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* watch = static_cast<TransferWatch*>(user);
    watch->lastActivity = std::chrono::steady_clock::now();
    HTTPHeaderFields* headers = &watch->headers;
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers->clear(); // a new answer (after a redirect or a 100 Continue)
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        headers->emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

// libcurl calls this even when nothing has moved, so the clock restarts only when the byte total
// differs from the last one seen. A non-zero return aborts the transfer, which is how a cancel
// takes effect between writes.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* watch = static_cast<TransferWatch*>(user);
    if (received + sent != watch->bytesSeen) {
        watch->bytesSeen = received + sent;
        watch->lastActivity = std::chrono::steady_clock::now();
    }
    return watch->cancelled->load() ? 1 : 0;
}

// The result of the one transfer of a multi handle that has finished.
CURLcode finishedResult(CURLM* multi) {
    // A stopped transfer without a completion message counts as successful.
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE)
            return message->data.result;
    return CURLE_OK;
}

// The time-out is how long the transfer may stall, not its whole length:
// it fails once no byte has moved for that long. libcurl's own low-speed
// limit averages over several seconds, so a transfer that had moved some
// bytes would run on for seconds past the time-out; the loop here checks the
// quiet time itself and waits no longer than what is left of it.
CURLcode performWithStallLimit(CURL* curl, TransferWatch& watch, double timeout) {
    using Clock = std::chrono::steady_clock;
    // A time-out that is zero, negative or not a number becomes 60 seconds.
    const auto limit = platform::steadyDurationFromSeconds(timeout > 0 ? timeout : 60);
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    // Restarted here so that the time spent preparing the request does not count as a stall.
    watch.lastActivity = Clock::now();
    CURLcode result = CURLE_OK;
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        // Looked at before the cancel flag and the clock, so a transfer that has just finished
        // keeps its own result instead of turning into a time-out.
        if (running == 0) {
            result = finishedResult(multi);
            break;
        }
        if (watch.cancelled->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        auto quiet = Clock::now() - watch.lastActivity;
        if (quiet >= limit) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Rounded up, because a remainder below a millisecond would become 0 and make the loop
        // spin. With a limit of 5 s and 4.2 s of quiet it waits up to 800 ms; with 1 s of quiet
        // the remaining 4000 ms are cut to 1000.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - quiet).count();
        // At most a second, so a cancel is still seen as often as before.
        curl_multi_poll(multi, nullptr, 0, int(std::min<int64_t>(left, 1000)), nullptr);
    }
    // The easy handle is detached before the multi handle goes; it still belongs to run(), which
    // reads from it afterwards and frees it.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

// curl takes the connect time-out in whole milliseconds of a long: at least
// one, and a time-out too large to hold (or not a number) is cut to years.
long connectMilliseconds(double seconds) {
    double ms = seconds * 1000;
    // The negated test also catches NaN, for which the comparison is false. 0.0004 s is 0.4 ms and
    // gives 1, because 0 would select libcurl's default connect time-out.
    if (!(ms >= 1))
        return 1;
    // Tested before the cast, since converting a double outside the range of long is undefined.
    // The cap itself needs a 64-bit long.
    return ms >= 1e12 ? 1000000000000L : long(ms);
}

struct WriteContext {
    URLSessionDataTask* task;
    std::function<bool(std::span<const uint8_t>)> sink;
};

// Bridges libcurl's C callback to the sink in run(). A refusal ends the transfer with a write
// error; the real reason is left in the task's cancel flag or in the Transfer.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* context = static_cast<WriteContext*>(user);
    size_t n = size * count;
    if (!context->sink({reinterpret_cast<const uint8_t*>(data), n}))
        return CURL_WRITEFUNC_ERROR;
    return n;
}

} // namespace

// Answers whether the transfer may go on. The sink calls it for each piece of body and run() once
// more at the end, but the response is built and the delegate asked the first time only; later
// calls repeat that answer.
bool URLSessionDataTask::deliverResponse(Transfer& transfer) {
    if (transfer.responseDelivered)
        return !transfer.refused;
    transfer.responseDelivered = true;
    long status = 0;
    curl_off_t length = -1;
    // Both strings belong to the curl handle, so what is kept is copied into the response before
    // run() frees the handle. The effective URL is the one reached after redirects.
    char* effective = nullptr;
    char* scheme = nullptr;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &effective);
    curl_easy_getinfo(transfer.curl, CURLINFO_SCHEME, &scheme);
    // An ftp answer has no HTTP status, and its server's reply lines are no
    // header fields.
    bool ftp = scheme && strcasecmp(scheme, "ftp") == 0;
    auto response = std::make_shared<const URLResponse>(
        effective ? effective : request_.url(), ftp ? 0 : status,
        length < 0 ? -1 : int64_t(length), ftp ? HTTPHeaderFields() : transfer.watch.headers);
    {
        // Stored before the delegate is asked, so response() already works inside its callback.
        std::lock_guard lock(mutex_);
        response_ = response;
    }
    if (!callbacks_.didReceiveResponse)
        return true;
    // The transfer waits for the answer, as the platform's sessions do.
    auto answer = std::make_shared<std::promise<URLSessionResponseDisposition>>();
    auto future = answer->get_future();
    auto self = shared_from_this();
    // The worker thread blocks until the delegate queue has run this block, so code on a serial
    // delegate queue must not wait for the task to end.
    session_->delegateQueue()->addOperationWithBlock([self, response, answer] {
        answer->set_value(self->callbacks_.didReceiveResponse(response));
    });
    try {
        transfer.refused = future.get() == URLSessionResponseDisposition::Cancel;
    } catch (const std::future_error&) { // the queue dropped the question
        transfer.refused = true;
    }
    // Time spent on the answer is the delegate's, not a stall of the peer.
    transfer.watch.lastActivity = std::chrono::steady_clock::now();
    return !transfer.refused;
}

// Performs the whole transfer on the calling worker thread: set up the handle, run it, turn the
// result into an error or none, free libcurl's objects, then complete(). The steps up to
// complete() use the handle, so it is freed just before.
void URLSessionDataTask::run() {
    initialiseCurl();
    Transfer transfer;
    transfer.curl = curl_easy_init();
    if (!transfer.curl) {
        complete(transfer, urlError(URLErrorUnknown, "no transfer", request_.url()));
        return;
    }
    CURL* curl = transfer.curl;
    double timeout = request_.timeoutInterval() > 0
                         ? request_.timeoutInterval()
                         : session_->configuration().timeoutIntervalForRequest;
    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : request_.allHTTPHeaderFields())
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());

    auto self = shared_from_this();
    // Captures the locals by reference, which holds because libcurl calls the sink only while
    // run() is inside the transfer.
    WriteContext context{
        this, [&](std::span<const uint8_t> bytes) {
            if (cancelled_.load() || !deliverResponse(transfer))
                return false;
            if (completionHandler_) {
                // A maximum of 0 means no limit. With a maximum of 10 and 8 bytes held, a piece of
                // 2 still fits, while a piece of 3 stops the transfer before it is stored.
                uint64_t limit = session_->configuration().maximumBodyLength;
                if (limit != 0 && transfer.body.size() + bytes.size() > limit) {
                    transfer.tooLong = true;
                    return false;
                }
                transfer.body.insert(transfer.body.end(), bytes.begin(), bytes.end());
            } else if (callbacks_.didReceiveData) {
                // libcurl's buffer is valid only during the write callback, but the block runs
                // later, so it needs its own copy.
                auto copy = std::make_shared<platform::Bytes>(bytes.begin(), bytes.end());
                session_->delegateQueue()->addOperationWithBlock(
                    [self, copy] { self->callbacks_.didReceiveData(*copy); });
            }
            return true;
        }};

    curl_easy_setopt(curl, CURLOPT_URL, request_.url().c_str());
    // Keeps libcurl from using signals, which do not mix with transfers on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    // Narrower than the list for the first URL: a server may redirect to http or https, but a
    // redirect to ftp or to a local file fails.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMilliseconds(timeout));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer.watch);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
    // libcurl does not call the progress function unless this is switched off, and then neither
    // the stall clock nor the cancel check there would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    transfer.watch.cancelled = &cancelled_;
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer.watch);
    const std::string& method = request_.httpMethod();
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !request_.httpBody().empty()) {
        // Also taken by a GET that has a body; a plain GET keeps libcurl's defaults. libcurl
        // stores just the pointer to the body, so the bytes must stay put until the transfer ends,
        // and the explicit size lets them contain zeros.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request_.httpBody().data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_.httpBody().size()));
    }
    char message[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

    // A cancel that came between resume() and this point skips the network altogether.
    CURLcode code = cancelled_.load() ? CURLE_ABORTED_BY_CALLBACK
                                      : performWithStallLimit(curl, transfer.watch, timeout);
    KSError error;
    // The order matters. Cancel, refusal and an oversized body also surface as libcurl errors, so
    // they are tested before the code. A time-out from our own loop leaves the message buffer
    // empty; one that libcurl reports with text falls to the general branch, which maps it to
    // URLErrorTimedOut as well. An HTTP status such as 404 is no error here: it arrives as a
    // response.
    if (cancelled_.load() || transfer.refused) {
        error = urlError(URLErrorCancelled, "cancelled", request_.url());
    } else if (transfer.tooLong) {
        error = urlError(URLErrorDataLengthExceedsMaximum, "resource exceeds maximum size",
                         request_.url());
    } else if (code == CURLE_OPERATION_TIMEDOUT && !message[0]) {
        error = urlError(URLErrorTimedOut, "The request timed out.", request_.url());
    } else if (code != CURLE_OK) {
        error = urlError(urlErrorCode(code), message[0] ? message : curl_easy_strerror(code),
                         request_.url());
    } else if (!deliverResponse(transfer)) { // an answer without a body
        error = urlError(URLErrorCancelled, "cancelled", request_.url());
    }
    // libcurl uses the header list without copying it, so it is freed only after the transfer.
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    transfer.curl = nullptr;
    complete(transfer, error);
}

// Posts the final report behind the data blocks queued earlier, so a serial queue delivers the
// data first. On an error the partial body is dropped and the handler gets null data, though it
// still gets a response if one had come.
void URLSessionDataTask::complete(Transfer& transfer, const KSError& error) {
    auto self = shared_from_this();
    auto response = this->response();
    std::shared_ptr<const platform::Bytes> body;
    if (!error)
        body = std::make_shared<const platform::Bytes>(std::move(transfer.body));
    session_->delegateQueue()->addOperationWithBlock([self, body, response, error] {
        // Set before the handler runs, so a handler that invalidates the session finds the task
        // completed and its cancel() does nothing.
        self->state_.store(int(URLSessionTaskState::Completed));
        if (self->completionHandler_)
            self->completionHandler_(body, response, error);
        else if (self->callbacks_.didComplete)
            self->callbacks_.didComplete(error);
        // Blocks often hold what holds this task: let them go now.
        self->completionHandler_ = nullptr;
        self->callbacks_ = URLSessionDataTaskCallbacks();
    });
}

// ---- sessions ----

std::shared_ptr<URLSession>
URLSession::sessionWithConfigurationDelegateQueue(const URLSessionConfiguration& configuration,
                                                  std::shared_ptr<platform::OperationQueue> queue) {
    return std::shared_ptr<URLSession>(new URLSession(configuration, std::move(queue)));
}

URLSession::URLSession(const URLSessionConfiguration& configuration,
                       std::shared_ptr<platform::OperationQueue> queue)
    : configuration_(configuration), queue_(std::move(queue)) {
    if (!queue_)
        queue_ = platform::OperationQueue::create("com.kesora.urlsession.delegate");
}

std::shared_ptr<URLSessionDataTask>
URLSession::dataTaskWithRequestCompletionHandler(const URLRequest& request,
                                                 URLDataTaskCompletionHandler completionHandler) {
    // run() and complete() tell the two kinds of task apart by whether a handler is present, so an
    // empty one is replaced by a handler that does nothing.
    if (!completionHandler)
        completionHandler = [](auto, auto, const KSError&) {};
    return makeTask(request, {}, std::move(completionHandler));
}

std::shared_ptr<URLSessionDataTask>
URLSession::dataTaskWithRequestCallbacks(const URLRequest& request,
                                         URLSessionDataTaskCallbacks callbacks) {
    return makeTask(request, std::move(callbacks), nullptr);
}

std::shared_ptr<URLSessionDataTask>
URLSession::makeTask(const URLRequest& request, URLSessionDataTaskCallbacks callbacks,
                     URLDataTaskCompletionHandler completionHandler) {
    // The check and the registration share one lock, so invalidateAndCancel() either finds the new
    // task in the list or keeps it from being made. Null tells the caller that the session is
    // spent.
    std::lock_guard lock(mutex_);
    if (invalidated_)
        return nullptr;
    auto task = std::shared_ptr<URLSessionDataTask>(new URLSessionDataTask(
        shared_from_this(), request, std::move(callbacks), std::move(completionHandler)));
    // Finished tasks leave expired entries behind; clearing them here keeps the list from growing
    // with each request.
    std::erase_if(tasks_, [](const auto& t) { return t.expired(); });
    tasks_.push_back(task);
    return task;
}

// Tasks already made run on to their end, and can still be resumed; just the making of new ones is
// refused.
void URLSession::finishTasksAndInvalidate() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
}

// Strong references are gathered under the lock and cancelled after it, which keeps the tasks
// alive through the loop and avoids holding the session's lock while they take theirs. The list is
// emptied, so a second call finds nothing to cancel.
void URLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<URLSessionDataTask>> running;
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
        for (const auto& t : tasks_)
            if (auto task = t.lock())
                running.push_back(task);
        tasks_.clear();
    }
    for (const auto& task : running)
        task->cancel();
}

bool URLSession::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

} // namespace net
