#pragma once

// Which sanitizer this translation unit is built with. GCC defines __SANITIZE_*__; clang answers
// through __has_feature. OV_UNDER_ASAN and OV_UNDER_TSAN are defined (as 1) only under their sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define OV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OV_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define OV_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OV_UNDER_TSAN 1
#endif
#endif
