#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ftn/address.h"

namespace qrax {

inline constexpr const char* kLetwrapVersion = "1.8";

// Exit codes of a Letwrap run.
inline constexpr int kLetwrapOk = 0;
inline constexpr int kLetwrapSyntaxOrCreate = 1;  // no arguments, or the packet cannot be made
inline constexpr int kLetwrapBadArgument = 2;

// Bounds of the switch values and of the texts they come in.
inline constexpr std::size_t kLetwrapArgumentMax = 179;
inline constexpr std::size_t kLetwrapIniLineMax = 199;  // readConfigLine limit
inline constexpr std::size_t kLetwrapAreaTagMax = 99;
inline constexpr std::size_t kLetwrapFileNameMax = 179;
inline constexpr std::size_t kLetwrapSubjectMax = 71;
inline constexpr std::size_t kLetwrapUserNameMax = 35;
inline constexpr std::size_t kLetwrapPasswordMax = 8;
inline constexpr std::size_t kLetwrapOutputMax = 179;

// What the arguments ask for; each switch replaces its setting.
struct LetwrapSettings {
  FtnAddress orig{-1, 0, 0, 0};  // zone -1: not given
  FtnAddress dest{-1, 0, 0, 0};
  std::string areaTag;  // set: echomail
  std::string textFile;
  std::string subject;
  std::string fromName = "Letwrap";
  std::string toName = "All";
  std::string password;
  std::string output;  // directory or packet file name

  bool isEchomail() const { return !areaTag.empty(); }
};

// Applies the arguments from left to right, ini files ("@name") at their place. 0, or the exit
// code after its message has gone to the error output.
int applyArguments(const std::vector<std::string>& args, LetwrapSettings& settings);

// The steps after the last argument: underscores become blanks in subject and names, both
// addresses must carry a zone. 0, or the exit code after its message.
int finishSettings(LetwrapSettings& settings);

void showLetwrapBanner();
void showLetwrapSyntax();

// A whole run: banner, arguments, packet. The exit code.
int runLetwrap(const std::vector<std::string>& args);

}  // namespace qrax
