// Whether this build's code can run under a limit of address space: the
// sanitizers reserve far more of it than any limit that shows a fault, so
// their builds run such cases without one, or skip them.
#ifndef ADDRESS_SPACE_H
#define ADDRESS_SPACE_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

#endif
