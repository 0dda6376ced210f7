#include "foundation/zip/KSZipEntryStream.h"

#include <minizip/unzip.h>

#include "foundation/zip/KSZipCrypt.h"

namespace {

constexpr size_t kInputLength = 32768;
constexpr int kEncryptionHeaderLength = 12;

} // namespace

KSZipEntryStream::KSZipEntryStream(void* unzFile, const std::string& password)
    : uf_(unzFile), password_(password) {}

KSZipEntryStream::~KSZipEntryStream() {
    if (opened_)
        close();
}

bool KSZipEntryStream::open() {
    auto* uf = static_cast<unzFile>(uf_);
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    encrypted_ = (info.flag & 1) != 0;
    if (!encrypted_) {
        opened_ = unzOpenCurrentFile(uf) == UNZ_OK;
        return opened_;
    }
    int level = 0;
    if (unzOpenCurrentFile2(uf, &method_, &level, 1) != UNZ_OK)
        return false;
    opened_ = true;
    expectedCRC_ = uint32_t(info.crc);
    expectedSize_ = info.uncompressed_size;
    crc_ = uint32_t(crc32(0, nullptr, 0));
    if (method_ != 0 && method_ != Z_DEFLATED) {
        failed_ = true;
        return true;
    }
    // Without the password (or with a wrong one) the check byte of the
    // decrypted header does not match: the data read fails.
    unsigned char header[kEncryptionHeaderLength];
    if (password_.empty() ||
        unzReadCurrentFile(uf, header, kEncryptionHeaderLength) != kEncryptionHeaderLength) {
        failed_ = true;
        return true;
    }
    KSZipCryptInit(keys_, password_.c_str());
    KSZipCryptDecode(keys_, header, kEncryptionHeaderLength);
    unsigned char check = (info.flag & 8) ? uint8_t(info.dosDate >> 8) : uint8_t(info.crc >> 24);
    if (header[kEncryptionHeaderLength - 1] != check) {
        failed_ = true;
        return true;
    }
    if (method_ == Z_DEFLATED) {
        if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) {
            failed_ = true;
            return true;
        }
        inflating_ = true;
    }
    input_.resize(kInputLength);
    return true;
}

bool KSZipEntryStream::fillInput() {
    int n = unzReadCurrentFile(static_cast<unzFile>(uf_), input_.data(), unsigned(input_.size()));
    if (n < 0)
        return false;
    KSZipCryptDecode(keys_, input_.data(), size_t(n));
    zs_.next_in = input_.data();
    zs_.avail_in = unsigned(n);
    inputEnded_ = n == 0;
    return true;
}

int KSZipEntryStream::readEncrypted(unsigned char* buffer, unsigned length) {
    if (failed_)
        return -1;
    if (finished_ || length == 0)
        return 0;
    if (!inflating_) {
        int n = unzReadCurrentFile(static_cast<unzFile>(uf_), buffer, length);
        if (n < 0)
            return n;
        KSZipCryptDecode(keys_, buffer, size_t(n));
        finished_ = n == 0;
        return n;
    }
    zs_.next_out = buffer;
    zs_.avail_out = length;
    while (zs_.avail_out == length) {
        if (zs_.avail_in == 0) {
            if (inputEnded_ || !fillInput() || inputEnded_)
                return -1; // the data ended before the deflate stream did
        }
        int status = inflate(&zs_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            finished_ = true;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            return -1;
    }
    return int(length - zs_.avail_out);
}

int KSZipEntryStream::read(void* buffer, unsigned length) {
    if (!opened_)
        return -1;
    if (!encrypted_)
        return unzReadCurrentFile(static_cast<unzFile>(uf_), buffer, length);
    int n = readEncrypted(static_cast<unsigned char*>(buffer), length);
    // Data beyond the entry's size are damage (or a bomb): minizip stops
    // plain entries at their size, and so do we, rather than hand out
    // whatever the stream inflates to.
    if (n > 0 && uint64_t(n) > expectedSize_ - produced_)
        n = -1;
    if (n > 0) {
        crc_ = uint32_t(crc32(crc_, static_cast<unsigned char*>(buffer), unsigned(n)));
        produced_ += uint64_t(n);
    } else if (n < 0) {
        failed_ = true;
    }
    return n;
}

bool KSZipEntryStream::close() {
    if (!opened_)
        return false;
    opened_ = false;
    int closed = unzCloseCurrentFile(static_cast<unzFile>(uf_));
    if (inflating_) {
        inflateEnd(&zs_);
        inflating_ = false;
    }
    if (!encrypted_)
        return closed == UNZ_OK;
    return !failed_ && finished_ && crc_ == expectedCRC_ && produced_ == expectedSize_;
}
