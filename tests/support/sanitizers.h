// Which sanitizer a test program is built with, asked the way GCC and clang each tell it.
#ifndef TOLKAR_TESTS_SUPPORT_SANITIZERS_H_
#define TOLKAR_TESTS_SUPPORT_SANITIZERS_H_

#if defined(__SANITIZE_ADDRESS__)
#define TOLKAR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLKAR_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TOLKAR_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLKAR_UNDER_TSAN 1
#endif
#endif

namespace tolkar {

#if defined(TOLKAR_UNDER_ASAN)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

#if defined(TOLKAR_UNDER_TSAN)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_SANITIZERS_H_
