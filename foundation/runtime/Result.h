#pragma once
// Result codes shared by every subsystem. Operations answer one of these
// instead of throwing; callers stop at the first negative code and pass it on.
#include <cstdint>

namespace zr {
inline constexpr int32_t kOk = 7;              // success
inline constexpr int32_t kInProgress = 10;     // not finished yet: the next call goes on
inline constexpr int32_t kNotHandled = 5555;   // nothing done or not handled (unknown id, nothing to read)
inline constexpr int32_t kFail = -1;           // general failure
inline constexpr int32_t kReadFail = -4;       // read failure or format mismatch
inline constexpr int32_t kWriteFail = -5;      // write failure
inline constexpr int32_t kBusy = -8;           // busy: another download or a render already runs
inline constexpr int32_t kUnknownClass = -81;  // unknown class code or request not applicable
inline constexpr int32_t kUnknownCommand = -9999;  // a page "ZFunction" name that names no command
}  // namespace zr
