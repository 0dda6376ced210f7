/*
 * Computes message digests through OpenSSL, either in one call over bytes in memory or piece by
 * piece through a context, and turns one-call digests into hexadecimal text. The one-call routines
 * differ only in the algorithm they hand to a shared helper, and their common signature lets the
 * hex function take any of them as a parameter. A context records failure in a flag, which makes
 * later updates do nothing until finishing returns an empty result and starts the context over.
 */
#include "foundation/data/KSDigest.h"

#include <openssl/evp.h>

#include "foundation/log/KSFileLog.h"

namespace {

const EVP_MD* messageDigest(KSDigestAlgorithm algorithm) {
    switch (algorithm) {
    case KSDigestAlgorithm::MD5:
        return EVP_md5();
    case KSDigestAlgorithm::SHA1:
        return EVP_sha1();
    case KSDigestAlgorithm::SHA224:
        return EVP_sha224();
    case KSDigestAlgorithm::SHA256:
        return EVP_sha256();
    case KSDigestAlgorithm::SHA384:
        return EVP_sha384();
    case KSDigestAlgorithm::SHA512:
        return EVP_sha512();
    }
    return nullptr;
}

uint8_t* digestInto(KSDigestAlgorithm algorithm, const void* data, uint64_t length, uint8_t* md) {
    // Null data is accepted only with length 0, so empty input still gets its digest.
    if (!md || (!data && length > 0))
        return nullptr;
    // Gives OpenSSL a non-null pointer when data is null; the byte is not read, because the length
    // is then 0.
    static const uint8_t empty = 0;
    unsigned int written = 0;
    if (EVP_Digest(data ? data : &empty, size_t(length), md, &written, messageDigest(algorithm),
                   nullptr) != 1)
        return nullptr;
    return md;
}

} // namespace

uint8_t* KSDigestMD5(const void* data, uint64_t length, uint8_t* md) {
    return digestInto(KSDigestAlgorithm::MD5, data, length, md);
}

uint8_t* KSDigestSHA1(const void* data, uint64_t length, uint8_t* md) {
    return digestInto(KSDigestAlgorithm::SHA1, data, length, md);
}

uint8_t* KSDigestSHA224(const void* data, uint64_t length, uint8_t* md) {
    return digestInto(KSDigestAlgorithm::SHA224, data, length, md);
}

uint8_t* KSDigestSHA256(const void* data, uint64_t length, uint8_t* md) {
    return digestInto(KSDigestAlgorithm::SHA256, data, length, md);
}

uint8_t* KSDigestSHA384(const void* data, uint64_t length, uint8_t* md) {
    return digestInto(KSDigestAlgorithm::SHA384, data, length, md);
}

uint8_t* KSDigestSHA512(const void* data, uint64_t length, uint8_t* md) {
    return digestInto(KSDigestAlgorithm::SHA512, data, length, md);
}

KSDigestContext::KSDigestContext(KSDigestAlgorithm algorithm) : algorithm_(algorithm) {
    auto* context = EVP_MD_CTX_new();
    context_ = context;
    // The null test comes first, so a failed allocation is recorded without initialising a null
    // context.
    failed_ = !context || EVP_DigestInit_ex(context, messageDigest(algorithm), nullptr) != 1;
}

KSDigestContext::~KSDigestContext() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

uint32_t KSDigestContext::digestLength(KSDigestAlgorithm algorithm) {
    switch (algorithm) {
    case KSDigestAlgorithm::MD5:
        return KSDigestMD5Length;
    case KSDigestAlgorithm::SHA1:
        return KSDigestSHA1Length;
    case KSDigestAlgorithm::SHA224:
        return KSDigestSHA224Length;
    case KSDigestAlgorithm::SHA256:
        return KSDigestSHA256Length;
    case KSDigestAlgorithm::SHA384:
        return KSDigestSHA384Length;
    case KSDigestAlgorithm::SHA512:
        return KSDigestSHA512Length;
    }
    return 0;
}

void KSDigestContext::update(const void* data, uint64_t length) {
    if (failed_ || !data || length == 0)
        return;
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size_t(length)) != 1)
        failed_ = true;
}

platform::Bytes KSDigestContext::finish() {
    auto* context = static_cast<EVP_MD_CTX*>(context_);
    platform::Bytes digest;
    if (!failed_) {
        // OpenSSL writes straight into this buffer, so it needs its full size beforehand.
        digest.resize(digestLength(algorithm_));
        unsigned int written = 0;
        if (EVP_DigestFinal_ex(context, digest.data(), &written) != 1 || written != digest.size())
            digest.clear();
    }
    // Runs after a failure too, so a successful restart clears the flag; a context that was never
    // allocated stays failed.
    failed_ = !context || EVP_DigestInit_ex(context, messageDigest(algorithm_), nullptr) != 1;
    return digest;
}

std::string KSHexDigestOfData(KSDigestFunction function, uint32_t digestLength,
                              const platform::Bytes& data) {
    return KSHexDigestOfData(function, digestLength, data.data(), data.size());
}

std::string KSHexDigestOfData(KSDigestFunction function, uint32_t digestLength, const void* bytes,
                              uint64_t length) {
    // The upper bound keeps the loop below inside md. The function is not told digestLength, so
    // the caller must pass the length that belongs to it.
    if (!function || digestLength == 0 || digestLength > KSDigestMaxLength)
        return "";
    uint8_t md[KSDigestMaxLength];
    if (!function(bytes, length, md)) {
        KSLogError("Can not compute the digest of %llu bytes", length);
        return "";
    }
    static const char digits[] = "0123456789abcdef";
    std::string text(size_t(digestLength) * 2, '0');
    for (uint32_t i = 0; i < digestLength; ++i) {
        // High four bits first: with i = 1 and a byte of 0x3A, text[2] becomes '3' and text[3]
        // becomes 'a'.
        text[2 * i] = digits[md[i] >> 4];
        text[2 * i + 1] = digits[md[i] & 0x0F];
    }
    return text;
}
