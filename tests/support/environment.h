#pragma once

#include <stdlib.h>

#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace qrax::test {

// Sets a variable of this process's environment; an empty value is a variable that exists.
inline void setEnv(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  // The C runtime's copy cannot hold an empty value; the system's can.
  if (!value.empty()) _putenv_s(name.c_str(), value.c_str());
  SetEnvironmentVariableA(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace qrax::test
