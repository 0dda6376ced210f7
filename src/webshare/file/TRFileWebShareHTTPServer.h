#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "webshare/server/TRWebShareServer.h"

// The file share: a browser on the network lists, uploads and downloads the
// files of the Documents folder. Its connections are
// TRFileWebShareHTTPConnections answering from the bundle's "WebRoot".
class TRFileWebShareHTTPServer : public TRWebShareServer {
public:
    // Empties the share's temporary folder; shares `sharedFolder` (empty:
    // the program's Documents folder).
    explicit TRFileWebShareHTTPServer(std::string sharedFolder = {});

    // A running share on the first free of the ports 80, 8888 and 8889 (on
    // every interface), or nil with the error of the last port.
    static std::shared_ptr<TRFileWebShareHTTPServer> serverStartedWithError(KSError* error);
    // The same on the interface (nil: every interface) and the ports tried in
    // turn (0: any free port). Stop it with stopSharingWaitingForJob.
    static std::shared_ptr<TRFileWebShareHTTPServer>
    serverStartedWithInterfacePorts(const std::optional<std::string>& interface,
                                    const std::vector<uint16_t>& ports, KSError* error);

    // The folder the share lists and writes into.
    const std::string& sharedFolder() const { return sharedFolder_; }
    // Where this share's uploads are written while they arrive: a folder of
    // its own in the shared temporary folder, so that an upload to the item
    // share under the same name never meets it.
    static std::string uploadFileTempDirectory();

private:
    std::string sharedFolder_;
};
