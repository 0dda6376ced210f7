#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A device in a peer-to-peer session: the name shown to other devices and a
// random 128-bit id that tells two devices of the same name apart. Kept in
// the settings as JSON so a device keeps its id between runs.
class MCPeerID {
public:
    // A new id with the name as displayNameFor gives it.
    explicit MCPeerID(const std::string& displayName);
    // The name as a peer keeps it: as it is up to kMCPeerMaxDisplayNameSize
    // bytes (every name the panels make); a longer one cut to whole
    // characters within that.
    static std::string displayNameFor(const std::string& name);
    MCPeerID(std::string displayName, std::string idText);

    const std::string& displayName() const { return displayName_; }
    // 32 lower-case hexadecimal digits.
    const std::string& idText() const { return idText_; }

    std::string archivedJSON() const;
    static std::shared_ptr<MCPeerID> peerWithArchivedJSON(const std::string& json);

    bool operator==(const MCPeerID& other) const { return idText_ == other.idText_; }
    size_t hash() const { return std::hash<std::string>()(idText_); }

private:
    std::string displayName_;
    std::string idText_;
};

} // namespace platform
