#pragma once
// The server's memory is held to its bounds in the release build only. Under AddressSanitizer
// (scripts/test --sanitize) every allocation carries red zones and what is freed waits in a
// quarantine before it is handed out again, so the resident peak says little of what the server
// holds: there the requests are still made and their answers checked, and the bound is not
// measured.
namespace memorybounds {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMeasured = false;
#else
inline constexpr bool kMeasured = true;
#endif
#else
inline constexpr bool kMeasured = true;
#endif

} // namespace memorybounds
