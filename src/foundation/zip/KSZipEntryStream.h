#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;

// The data of one entry of a libzip archive, decrypted (traditional zip
// encryption, with the password when there is one) and inflated by libzip,
// which checks the CRC and the size at the end. Data running past the
// entry's stated size end the stream with an error as soon as they do: a
// small archive cannot make a reader take in more than its directory says.
class KSZipEntryStream {
public:
    KSZipEntryStream(zip_t* archive, const std::string& password);
    ~KSZipEntryStream();
    KSZipEntryStream(const KSZipEntryStream&) = delete;
    KSZipEntryStream& operator=(const KSZipEntryStream&) = delete;

    // False when the entry cannot be opened, among others for want of the
    // right password.
    bool open(uint64_t index, uint64_t statedSize);
    // Bytes read (> 0), 0 at the end of the entry, < 0 on an error (damaged
    // data, a wrong CRC, more data than stated).
    int64_t read(void* buffer, size_t length);
    // True when the entry was read to its end without an error.
    bool close();

private:
    zip_t* archive_;
    std::string password_;
    zip_file_t* file_ = nullptr;
    uint64_t statedSize_ = 0;
    uint64_t produced_ = 0;
    bool finished_ = false;
    bool failed_ = false;
};
