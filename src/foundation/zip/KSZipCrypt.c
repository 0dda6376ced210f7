/* Traditional PKWARE encryption for the zip writer, through minizip's own
 * crypt.h: the system minizip writes unreadable encrypted entries, so they
 * are written raw and their bytes encrypted here, with a CRC table of the
 * width crypt.h expects. C, because crypt.h is C. */
#include <pthread.h>
#include <stddef.h>

#include <minizip/crypt.h>
#include <zlib.h>

#include "foundation/zip/KSZipCrypt.h"

static unsigned long crcTable[256];
static pthread_once_t crcTableOnce = PTHREAD_ONCE_INIT;

static void fillCRCTable(void) {
    const z_crc_t* table = get_crc_table();
    for (int i = 0; i < 256; ++i)
        crcTable[i] = (unsigned long)table[i];
}

void KSZipCryptInit(unsigned long keys[3], const char* password) {
    pthread_once(&crcTableOnce, fillCRCTable);
    init_keys(password, keys, crcTable);
}

void KSZipCryptEncode(unsigned long keys[3], unsigned char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        int t;
        bytes[i] = (unsigned char)zencode(keys, crcTable, bytes[i], t);
    }
}
