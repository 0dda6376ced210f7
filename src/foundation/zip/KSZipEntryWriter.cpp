/*
 * Turns the plain bytes of a zip entry into the bytes minizip stores. begin() sets up the deflate
 * state and, with a password, the keys and encryption header; write() and finish() then go through
 * pump(), which compresses, or through store(), which does not. The CRC and size are taken from
 * the plain input in write(), ahead of compression and encryption. ok_ gates the path: a failure
 * clears it, and later calls return false until begin() succeeds again.
 */
#include "foundation/zip/KSZipEntryWriter.h"

#include <algorithm>
#include <random>

#include <minizip/zip.h>

#include "foundation/zip/KSZipCrypt.h"

namespace {

constexpr size_t kOutputLength = 65536;
constexpr size_t kEncryptionHeaderLength = 12;

} // namespace

KSZipEntryWriter::KSZipEntryWriter() = default;

KSZipEntryWriter::~KSZipEntryWriter() {
    if (initialised_)
        deflateEnd(&zs_);
}

bool KSZipEntryWriter::begin(void* zipFile, int level, const std::string& password,
                             uint32_t crcBeforehand) {
    zipFile_ = zipFile;
    stored_ = level == 0;
    crc_ = uint32_t(crc32(0, nullptr, 0));
    size_ = 0;
    ok_ = false;
    if (!initialised_) {
        // Negative window bits give a raw deflate stream, without the zlib header and trailer, as
        // zip entries hold it.
        if (deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) !=
            Z_OK)
            return false;
        initialised_ = true;
        level_ = level;
        // Needed at level 0 too: store() encrypts in this buffer.
        out_.resize(kOutputLength);
    } else {
        // A reset keeps the state's memory; only a new level needs more.
        if (deflateReset(&zs_) != Z_OK)
            return false;
        if (level != level_) {
            if (deflateParams(&zs_, level, Z_DEFAULT_STRATEGY) != Z_OK)
                return false;
            level_ = level;
        }
    }
    encrypt_ = !password.empty();
    if (encrypt_) {
        KSZipCryptInit(keys_, password.c_str());
        unsigned char header[kEncryptionHeaderLength];
        std::random_device random;
        for (size_t i = 0; i < kEncryptionHeaderLength - 2; ++i)
            header[i] = static_cast<unsigned char>(random());
        // The last bytes let a reader check the password: the CRC's top bytes.
        header[10] = static_cast<unsigned char>(crcBeforehand >> 16);
        // For a CRC of 0x12345678, byte 10 is 0x34 and byte 11 is 0x12.
        header[11] = static_cast<unsigned char>(crcBeforehand >> 24);
        // Encrypting the header advances the keys, so it must come before the data: a reader
        // decrypts these 12 bytes first to reach the same key state.
        KSZipCryptEncode(keys_, header, sizeof header);
        if (zipWriteInFileInZip(static_cast<::zipFile>(zipFile_), header, sizeof header) != ZIP_OK)
            return false;
    }
    ok_ = true;
    return true;
}

bool KSZipEntryWriter::write(const uint8_t* bytes, size_t length) {
    crc_ = uint32_t(crc32_z(crc_, bytes, length));
    size_ += length;
    return pump(bytes, length, Z_NO_FLUSH);
}

bool KSZipEntryWriter::finish() {
    return pump(nullptr, 0, Z_FINISH);
}

bool KSZipEntryWriter::pump(const uint8_t* bytes, size_t length, int flush) {
    if (!ok_)
        return false;
    if (stored_)
        return store(bytes, length);
    zs_.next_in = const_cast<Bytef*>(bytes);
    zs_.avail_in = uInt(length);
    int status;
    do {
        zs_.next_out = out_.data();
        zs_.avail_out = uInt(out_.size());
        status = deflate(&zs_, flush);
        // Z_BUF_ERROR is no failure: it comes when the last round filled the buffer exactly and
        // nothing is left to put out.
        if (status == Z_STREAM_ERROR)
            return ok_ = false;
        size_t have = out_.size() - zs_.avail_out;
        if (encrypt_)
            KSZipCryptEncode(keys_, out_.data(), have);
        if (have > 0 && zipWriteInFileInZip(static_cast<::zipFile>(zipFile_), out_.data(),
                                            unsigned(have)) != ZIP_OK)
            return ok_ = false;
    } while (zs_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
}

bool KSZipEntryWriter::store(const uint8_t* bytes, size_t length) {
    // Encryption changes the bytes: it works on a copy, a buffer at a time.
    for (size_t done = 0; done < length;) {
        // With 150000 bytes the chunks are 65536, 65536 and 18928.
        size_t have = std::min(out_.size(), length - done);
        const uint8_t* chunk = bytes + done;
        if (encrypt_) {
            std::copy(chunk, chunk + have, out_.begin());
            KSZipCryptEncode(keys_, out_.data(), have);
            chunk = out_.data();
        }
        if (zipWriteInFileInZip(static_cast<::zipFile>(zipFile_), chunk, unsigned(have)) != ZIP_OK)
            return ok_ = false;
        done += have;
    }
    return true;
}
