#pragma once

#include <cstdint>
#include <string>

#include "platform/Value.h"

// Message digests, computed by OpenSSL's EVP interface. Each digest routine
// has one shape: it digests `length` bytes at `data` into `md`, which has room
// for the digest's length, and answers `md` (null when the digest could not be
// computed, which a working OpenSSL never does for these algorithms).
using KSDigestFunction = uint8_t* (*)(const void* data, uint64_t length, uint8_t* md);

inline constexpr uint32_t KSDigestMD5Length = 16;
inline constexpr uint32_t KSDigestSHA1Length = 20;
inline constexpr uint32_t KSDigestSHA224Length = 28;
inline constexpr uint32_t KSDigestSHA256Length = 32;
inline constexpr uint32_t KSDigestSHA384Length = 48;
inline constexpr uint32_t KSDigestSHA512Length = 64;
// The longest digest above: room enough for any of them.
inline constexpr uint32_t KSDigestMaxLength = 64;

uint8_t* KSDigestMD5(const void* data, uint64_t length, uint8_t* md);
uint8_t* KSDigestSHA1(const void* data, uint64_t length, uint8_t* md);
uint8_t* KSDigestSHA224(const void* data, uint64_t length, uint8_t* md);
uint8_t* KSDigestSHA256(const void* data, uint64_t length, uint8_t* md);
uint8_t* KSDigestSHA384(const void* data, uint64_t length, uint8_t* md);
uint8_t* KSDigestSHA512(const void* data, uint64_t length, uint8_t* md);

enum class KSDigestAlgorithm { MD5, SHA1, SHA224, SHA256, SHA384, SHA512 };

// A digest of input that arrives in pieces (a file read in chunks).
class KSDigestContext {
public:
    explicit KSDigestContext(KSDigestAlgorithm algorithm);
    ~KSDigestContext();
    KSDigestContext(const KSDigestContext&) = delete;
    KSDigestContext& operator=(const KSDigestContext&) = delete;

    static uint32_t digestLength(KSDigestAlgorithm algorithm);

    void update(const void* data, uint64_t length);
    // The digest of everything given since the start; the context then
    // starts over. Empty when OpenSSL failed.
    platform::Bytes finish();

private:
    KSDigestAlgorithm algorithm_;
    void* context_ = nullptr;
    bool failed_ = false;
};

// The digest of the bytes as lower-case hexadecimal text, two digits a byte
// ("%02x"); "" when the digest could not be computed (logged).
std::string KSHexDigestOfData(KSDigestFunction function, uint32_t digestLength,
                              const platform::Bytes& data);
std::string KSHexDigestOfData(KSDigestFunction function, uint32_t digestLength, const void* bytes,
                              uint64_t length);
