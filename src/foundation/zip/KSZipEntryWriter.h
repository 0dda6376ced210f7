#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

// The data of the entries of one zip writer: deflated here (the entry is
// opened raw in minizip), or stored as they are at level 0, and, with a
// password, encrypted with traditional
// zip encryption. One writer serves every entry of an archive, so the
// deflate state and the buffers are made once, not for each entry.
class KSZipEntryWriter {
public:
    KSZipEntryWriter();
    ~KSZipEntryWriter();
    KSZipEntryWriter(const KSZipEntryWriter&) = delete;
    KSZipEntryWriter& operator=(const KSZipEntryWriter&) = delete;

    // Starts the data of the entry just opened raw in the minizip writer
    // `zipFile`: a raw deflate stream at `level`; with a non-empty password
    // encrypted, which needs the CRC of the whole data beforehand.
    bool begin(void* zipFile, int level, const std::string& password, uint32_t crcBeforehand);
    bool write(const uint8_t* bytes, size_t length);
    // Ends the deflate stream; the entry is then closed with size() and crc().
    bool finish();
    uint32_t crc() const { return crc_; }
    uint64_t size() const { return size_; }

private:
    bool pump(const uint8_t* bytes, size_t length, int flush);
    bool store(const uint8_t* bytes, size_t length);

    void* zipFile_ = nullptr;
    z_stream zs_{};
    bool initialised_ = false;
    int level_ = Z_DEFAULT_COMPRESSION;
    bool encrypt_ = false;
    bool stored_ = false;
    unsigned long keys_[3] = {0, 0, 0};
    std::vector<unsigned char> out_;
    bool ok_ = false;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
};
