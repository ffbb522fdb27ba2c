// System error texts.
#pragma once

#include <string>

namespace plat {

// The system's message for an error number (strerror_r); empty when none.
std::string error_text(int error_number);

// The last error of the calling thread (errno).
int last_error() noexcept;

}  // namespace plat
