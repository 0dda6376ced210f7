/*
 * Gives a peer its display name and random id text, and turns both into JSON and back, so that a
 * peer restored from its archive keeps its identity.
 */
#include "http/peer/MCPeerID.h"

#include <cstdio>

#include "foundation/runtime/KSRandom.h"
#include "http/peer/MCPeerWire.h"
#include "platform/Value.h"

namespace platform {

namespace {

std::string peerIDNewIDText() {
    // Two zero-padded groups of 16 hex digits and the closing null: 2 * 16 + 1 = 33.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx",
                  static_cast<unsigned long long>(KSRandomUInt64()),
                  static_cast<unsigned long long>(KSRandomUInt64()));
    return text;
}

std::string peerIDCutName(const std::string& name) {
    if (name.size() <= kMCPeerMaxDisplayNameSize)
        return name;
    // If a two-byte character straddles the limit, name[end] is its second byte; end steps back
    // once and the whole character is dropped.
    size_t end = kMCPeerMaxDisplayNameSize;
    // Never end inside a multi-byte character.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

} // namespace

MCPeerID::MCPeerID(const std::string& displayName)
    : displayName_(displayNameFor(displayName)), idText_(peerIDNewIDText()) {}

std::string MCPeerID::displayNameFor(const std::string& name) {
    return peerIDCutName(name);
}

// Takes both texts as they are, neither cutting the name nor checking the id.
MCPeerID::MCPeerID(std::string displayName, std::string idText)
    : displayName_(std::move(displayName)), idText_(std::move(idText)) {}

std::string MCPeerID::archivedJSON() const {
    Dictionary dict;
    dict["name"] = Value(displayName_);
    dict["id"] = Value(idText_);
    return Value(dict).toJSON();
}

std::shared_ptr<MCPeerID> MCPeerID::peerWithArchivedJSON(const std::string& json) {
    auto value = Value::fromJSON(json);
    if (!value || !value->isDictionary())
        return nullptr;
    const Value& name = (*value)["name"];
    const Value& id = (*value)["id"];
    // An overlong name is refused here, not cut.
    if (!name.isString() || !id.isString() || name.stringValue().empty() ||
        name.stringValue().size() > kMCPeerMaxDisplayNameSize ||
        !MCPeerIsValidPeerIDText(id.stringValue()))
        return nullptr;
    return std::make_shared<MCPeerID>(name.stringValue(), id.stringValue());
}

} // namespace platform
