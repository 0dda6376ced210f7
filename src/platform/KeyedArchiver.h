#pragma once

#include <optional>
#include <string>

#include "platform/Color.h"
#include "platform/Value.h"

// Keyed archives of our own format: the object's class name and its fields
// as JSON text in the bytes. Reading checks the class, as secure decoding
// does, and refuses anything else.
namespace platform::KeyedArchiver {

// nullopt when the colour cannot be archived (a component not finite).
std::optional<Bytes> archivedDataWithColor(const Color& color);
std::optional<Color> unarchivedColorFromData(const Bytes& data);

// The wireless transfer's peer identifier, carried as its text.
std::optional<Bytes> archivedDataWithPeerID(const std::string& peerID);
std::optional<std::string> unarchivedPeerIDFromData(const Bytes& data);

} // namespace platform::KeyedArchiver
