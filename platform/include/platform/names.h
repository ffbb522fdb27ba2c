// The names of the process's user and of the computer.
#pragma once

#include <string>

namespace plat {

// The logon name of the effective user (getpwuid_r(geteuid())); false when
// the platform cannot tell it.
bool user_name(std::string *out);

// The computer's name (gethostname); false when the platform cannot tell it.
bool host_name(std::string *out);

// Test hooks: a non-null text replaces what the platform says (an empty text
// stands for an empty name); nullptr restores the real service.
void set_user_name_override(const char *name);
void set_host_name_override(const char *name);

}  // namespace plat
