#pragma once
// Status codes shared by the file model, the hex view and the plug-in binding.

#include <cstdint>

#ifndef S_OK
inline constexpr int32_t S_OK = 0;
#endif
#ifndef E_FAIL
inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
#endif
// The chunk searches answer "not found" with 1, which is neither success nor failure.
inline constexpr int32_t S_NOTFOUND = 1;
