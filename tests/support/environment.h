#pragma once

#include <stdlib.h>

#include <optional>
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

// The same three letters, "\xfc\xdf\xe9" in the ANSI code page 1252, in the code page a program
// takes as its console's (OEM): 437 and 850 agree on them. Where names and texts have one code
// page, both spellings are one; none when Windows runs with other code pages.
struct CodePageText {
  std::string ansi, oem;
};
inline std::optional<CodePageText> westernLetters() {
#if defined(_WIN32)
  const UINT oem = GetOEMCP();
  if (GetACP() != 1252 || (oem != 437 && oem != 850)) return std::nullopt;
  return CodePageText{"\xfc\xdf\xe9", "\x81\xe1\x82"};
#else
  return CodePageText{"\xfc\xdf\xe9", "\xfc\xdf\xe9"};
#endif
}

}  // namespace qrax::test
