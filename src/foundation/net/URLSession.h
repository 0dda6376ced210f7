#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/KSError.h"
#include "platform/OperationQueue.h"
#include "platform/Value.h"

// Our own small URL-loading layer in the shape of the phone platform's URL
// sessions, on libcurl: requests, responses, sessions whose callbacks run on
// a delegate operation queue, and data tasks that either gather the body for
// a completion handler or stream it piece by piece. HTTP, HTTPS and file
// URLs are loaded; redirects are followed within HTTP(S).
namespace net {

// The platform's URL-loading error domain and its codes.
inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* URLErrorFailingURLStringKey = "NSErrorFailingURLStringKey";

enum URLErrorCode : int64_t {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorDNSLookupFailed = -1006,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorBadServerResponse = -1011,
    URLErrorFileDoesNotExist = -1100,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
};

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
};

using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

class URLRequest {
public:
    URLRequest() = default;
    explicit URLRequest(
        std::string url,
        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
        double timeoutInterval = 60);

    const std::string& url() const { return url_; }
    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    const std::string& httpMethod() const { return httpMethod_; }
    void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }
    const platform::Bytes& httpBody() const { return httpBody_; }
    void setHTTPBody(platform::Bytes body) { httpBody_ = std::move(body); }

    // Header names compare case-insensitively; setting replaces.
    void setValueForHTTPHeaderField(std::string value, const std::string& field);
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }

private:
    std::string url_;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval_ = 60;
    std::string httpMethod_ = "GET";
    platform::Bytes httpBody_;
    HTTPHeaderFields headers_;
};

class URLResponse {
public:
    URLResponse(std::string url, int64_t statusCode, int64_t expectedContentLength,
                HTTPHeaderFields headers);

    // The URL the answer came from (after redirects).
    const std::string& url() const { return url_; }
    // The HTTP status; 0 for a file URL.
    int64_t statusCode() const { return statusCode_; }
    // The body size the answer announced; -1 when it gave none.
    int64_t expectedContentLength() const { return expectedContentLength_; }
    // The media type of "Content-Type" in lower case, and its charset.
    std::optional<std::string> MIMEType() const;
    std::optional<std::string> textEncodingName() const;
    const HTTPHeaderFields& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // The file name of "Content-Disposition", else the last component of
    // the URL's path, else "Unknown".
    std::string suggestedFilename() const;

private:
    std::string url_;
    int64_t statusCode_;
    int64_t expectedContentLength_;
    HTTPHeaderFields headers_;
};

struct URLSessionConfiguration {
    double timeoutIntervalForRequest = 60;
    URLRequestCachePolicy requestCachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    // The most bytes a task answering through a completion handler keeps in
    // memory; a longer body ends the task with
    // URLErrorDataLengthExceedsMaximum. 0: no limit.
    uint64_t maximumBodyLength = 0;
    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
};

enum class URLSessionResponseDisposition { Cancel, Allow };
enum class URLSessionTaskState { Running, Suspended, Canceling, Completed };

using URLResponseRef = std::shared_ptr<const URLResponse>;
using URLDataTaskCompletionHandler = std::function<void(
    std::shared_ptr<const platform::Bytes> data, URLResponseRef response, const KSError& error)>;

// The streaming form of a data task: each callback is optional and runs on
// the session's delegate queue. The transfer waits for the answer to the
// response; Cancel ends the task with URLErrorCancelled.
struct URLSessionDataTaskCallbacks {
    std::function<URLSessionResponseDisposition(const URLResponseRef& response)> didReceiveResponse;
    std::function<void(std::span<const uint8_t> data)> didReceiveData;
    // "No error" on success.
    std::function<void(const KSError& error)> didComplete;
};

class URLSession;

class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
public:
    // Starts the transfer (once); later calls do nothing.
    void resume();
    // Ends a transfer that has not completed; its completion reports
    // URLErrorCancelled.
    void cancel();
    URLSessionTaskState state() const;
    const URLRequest& originalRequest() const { return request_; }
    URLResponseRef response() const;

private:
    friend class URLSession;
    struct Transfer;
    URLSessionDataTask(std::shared_ptr<URLSession> session, URLRequest request,
                       URLSessionDataTaskCallbacks callbacks,
                       URLDataTaskCompletionHandler completionHandler);
    void run();
    bool deliverResponse(Transfer& transfer);
    void complete(Transfer& transfer, const KSError& error);

    std::shared_ptr<URLSession> session_;
    URLRequest request_;
    URLSessionDataTaskCallbacks callbacks_;
    URLDataTaskCompletionHandler completionHandler_; // set: the body is gathered for it
    mutable std::mutex mutex_;
    URLResponseRef response_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> state_{int(URLSessionTaskState::Suspended)};
    bool resumed_ = false;
};

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // Without a queue the session makes a serial one of its own.
    static std::shared_ptr<URLSession>
    sessionWithConfigurationDelegateQueue(const URLSessionConfiguration& configuration,
                                          std::shared_ptr<platform::OperationQueue> queue);

    const URLSessionConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<platform::OperationQueue>& delegateQueue() const { return queue_; }

    // Empty once the session has been invalidated.
    std::shared_ptr<URLSessionDataTask>
    dataTaskWithRequestCompletionHandler(const URLRequest& request,
                                         URLDataTaskCompletionHandler completionHandler);
    std::shared_ptr<URLSessionDataTask>
    dataTaskWithRequestCallbacks(const URLRequest& request, URLSessionDataTaskCallbacks callbacks);

    // No new tasks; running ones finish.
    void finishTasksAndInvalidate();
    // No new tasks; running ones are cancelled.
    void invalidateAndCancel();
    bool isInvalidated() const;

private:
    URLSession(const URLSessionConfiguration& configuration,
               std::shared_ptr<platform::OperationQueue> queue);
    std::shared_ptr<URLSessionDataTask> makeTask(const URLRequest& request,
                                                 URLSessionDataTaskCallbacks callbacks,
                                                 URLDataTaskCompletionHandler completionHandler);

    URLSessionConfiguration configuration_;
    std::shared_ptr<platform::OperationQueue> queue_;
    mutable std::mutex mutex_;
    bool invalidated_ = false;
    std::vector<std::weak_ptr<URLSessionDataTask>> tasks_;
};

} // namespace net
