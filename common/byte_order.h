#pragma once

// Little-endian 16- and 32-bit fields of the binary formats (index records, message headers,
// packets, delayed-file and traffic records), read and written on any byte type.

#include <cstdint>
#include <string>

namespace qrax {

template <typename Byte>
constexpr void putLe16(Byte* at, uint16_t v) {
  static_assert(sizeof(Byte) == 1);
  at[0] = static_cast<Byte>(v & 0xFF);
  at[1] = static_cast<Byte>(v >> 8);
}

template <typename Byte>
constexpr void putLe32(Byte* at, uint32_t v) {
  putLe16(at, static_cast<uint16_t>(v));
  putLe16(at + 2, static_cast<uint16_t>(v >> 16));
}

template <typename Byte>
constexpr uint16_t getLe16(const Byte* at) {
  static_assert(sizeof(Byte) == 1);
  return static_cast<uint16_t>(static_cast<unsigned char>(at[0]) |
                               (static_cast<unsigned char>(at[1]) << 8));
}

template <typename Byte>
constexpr uint32_t getLe32(const Byte* at) {
  return getLe16(at) | (static_cast<uint32_t>(getLe16(at + 2)) << 16);
}

inline void appendLe16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

}  // namespace qrax
