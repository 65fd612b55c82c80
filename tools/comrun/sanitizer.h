// Whether this build runs under AddressSanitizer or ThreadSanitizer, which reserve terabytes
// of address space for their shadow memory: an address-space limit cannot be set there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool shadowMemorySanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool shadowMemorySanitizer = true;
#else
constexpr bool shadowMemorySanitizer = false;
#endif
#else
constexpr bool shadowMemorySanitizer = false;
#endif
