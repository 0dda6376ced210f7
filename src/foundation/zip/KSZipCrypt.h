#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The three keys of traditional zip encryption, set up from a password.
void KSZipCryptInit(unsigned long keys[3], const char* password);
// Encrypts in place, advancing the keys.
void KSZipCryptEncode(unsigned long keys[3], unsigned char* bytes, size_t length);

#ifdef __cplusplus
}
#endif
