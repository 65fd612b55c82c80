// Whether this build runs under AddressSanitizer, which reserves terabytes of address
// space for its shadow memory: an address-space limit cannot be set there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif
