#pragma once

// Whether the tests and the tool are built with the address sanitizer,
// whose shadow memory takes terabytes of address space and slows every
// access: some limits and sizes cannot be met under it.

namespace test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif

}  // namespace test_support
