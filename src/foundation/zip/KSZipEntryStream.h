#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

// The data of the current entry of a minizip reader. Plain entries are read
// through minizip; encrypted ones (traditional encryption) are read raw,
// decrypted and inflated here, with the password's check byte, the CRC and
// the size verified as minizip verifies them for plain entries.
class KSZipEntryStream {
public:
    KSZipEntryStream(void* unzFile, const std::string& password);
    ~KSZipEntryStream();
    KSZipEntryStream(const KSZipEntryStream&) = delete;
    KSZipEntryStream& operator=(const KSZipEntryStream&) = delete;

    bool open();
    // Bytes read (> 0), 0 at the end of the entry, < 0 on an error (a wrong
    // password, damaged data).
    int read(void* buffer, unsigned length);
    // False when the data did not match the entry's CRC or size.
    bool close();

private:
    int readEncrypted(unsigned char* buffer, unsigned length);
    bool fillInput();

    void* uf_;
    std::string password_;
    bool opened_ = false;
    bool encrypted_ = false;
    bool finished_ = false;
    bool failed_ = false;
    int method_ = 0;
    unsigned long keys_[3] = {0, 0, 0};
    uint32_t expectedCRC_ = 0;
    uint64_t expectedSize_ = 0;
    uint32_t crc_ = 0;
    uint64_t produced_ = 0;
    bool inflating_ = false;
    z_stream zs_{};
    std::vector<unsigned char> input_;
    bool inputEnded_ = false;
};
