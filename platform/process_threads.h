// The threads of this process, as the kernel lists them.
#pragma once

#include <chrono>
#include <string_view>

namespace platform {

// Waits until no thread of this process carries `name` (as the kernel keeps
// it: at most its first 15 bytes), or `bound` has passed. True when none is
// left.
//
// Qt's pooled threads (image conversions and scaling share them) are joined
// when the application object goes, but each still runs its thread-local
// destructors afterwards, which free its thread data. A leak check at the
// process's end that comes before them reports that data as lost; waiting
// here puts the check after them.
bool WaitUntilNoThreadNamed(std::string_view name, std::chrono::milliseconds bound);

// The name Qt gives the threads of its thread pools.
inline constexpr std::string_view kQtPooledThreadName = "Thread (pooled)";

}  // namespace platform
