#pragma once

// TERVIO_TEST_UNDER_THREAD_SANITIZER is 1 in a ThreadSanitizer build (GCC
// names it with a macro, clang through __has_feature).

#if defined(__SANITIZE_THREAD__)
#define TERVIO_TEST_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TERVIO_TEST_UNDER_THREAD_SANITIZER 1
#endif
#endif

#ifndef TERVIO_TEST_UNDER_THREAD_SANITIZER
#define TERVIO_TEST_UNDER_THREAD_SANITIZER 0
#endif
