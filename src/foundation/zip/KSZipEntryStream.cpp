#include "foundation/zip/KSZipEntryStream.h"

#include <zip.h>

KSZipEntryStream::KSZipEntryStream(zip_t* archive, const std::string& password)
    : archive_(archive), password_(password) {}

KSZipEntryStream::~KSZipEntryStream() {
    close();
}

bool KSZipEntryStream::open(uint64_t index, uint64_t statedSize) {
    close();
    statedSize_ = statedSize;
    produced_ = 0;
    finished_ = failed_ = false;
    // libzip 1.7 loses the sources it has layered for an entry whose
    // encryption or compression method it cannot read (and with them the
    // archive's file), so such entries are refused before it is asked.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0)
        return false;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
        !zip_encryption_method_supported(st.encryption_method, 0))
        return false;
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
        return false;
    // libzip uses the password only for encrypted entries.
    file_ = zip_fopen_index_encrypted(archive_, index, 0,
                                      password_.empty() ? nullptr : password_.c_str());
    return file_ != nullptr;
}

int64_t KSZipEntryStream::read(void* buffer, size_t length) {
    if (!file_ || failed_)
        return -1;
    if (finished_ || length == 0)
        return 0;
    // One byte past what is left shows data beyond the stated size.
    uint64_t left = statedSize_ - produced_;
    if (length > left + 1)
        length = size_t(left + 1);
    zip_int64_t n = zip_fread(file_, buffer, length);
    if (n < 0 || uint64_t(n) > left) {
        failed_ = true;
        return -1;
    }
    produced_ += uint64_t(n);
    finished_ = n == 0;
    return n;
}

bool KSZipEntryStream::close() {
    if (!file_)
        return false;
    int closed = zip_fclose(file_);
    file_ = nullptr;
    return closed == 0 && finished_ && !failed_ && produced_ == statedSize_;
}
