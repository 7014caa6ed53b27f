// CRC-32 of texts and files.

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdio>

#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/platform.h"

namespace qrax {

namespace {

constexpr std::size_t kCrcBlock = 8192;

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
#define QRAX_CRC_FOLDING 1

namespace {

#define QRAX_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

QRAX_FOLDING_TARGET inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One lane folded over 128 bits onto the next data.
QRAX_FOLDING_TARGET inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// CRC-32 of whole 16-byte blocks (count a multiple of 16, at least 64) by carry-less
// multiplication: four lanes folded 64 bytes at a time, then to one, then the Barrett reduction
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ", Intel 2009,
// with the bit-reflected constants of the ISO 3309 polynomial). The running value as
// crc32Update keeps it.
QRAX_FOLDING_TARGET uint32_t crc32Folded(const unsigned char* p, std::size_t count,
                                         uint32_t running) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(running)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  count -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; count >= 64; p += 64, count -= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; count >= 16; p += 16, count -= 16) x1 = fold(x1, k, load(p));

  // 128 bits to 64, to 32, then the Barrett reduction.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), x2);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool canFold() {
  static const bool supported =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}

}  // namespace
#endif

uint32_t crc32Update(const void* bytes, std::size_t count, uint32_t running) {
  const Bytef* p = static_cast<const Bytef*>(bytes);
#ifdef QRAX_CRC_FOLDING
  // File CRCs of whole areas are read here: the folding is several times zlib's speed.
  if (count >= 64 && canFold()) {
    const std::size_t whole = count & ~static_cast<std::size_t>(15);
    running = crc32Folded(p, whole, running);
    p += whole;
    count -= whole;
  }
#endif
  // zlib keeps the value inverted between calls; the running value here is not.
  uLong crc = ~running & 0xFFFFFFFFu;
  while (count > 0) {
    uInt chunk = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    count -= chunk;
  }
  return ~static_cast<uint32_t>(crc);
}

uint32_t crc32OfText(std::string_view text) {
  return ~crc32Update(text.data(), text.size(), 0xFFFFFFFFu);
}

namespace {

// Another thread reads past the platform layer: its fault point is no state to share.
enum class ReadBy { kLayer, kOtherThread };

uint32_t crc32OfStream(std::FILE* f, ReadBy by) {
  unsigned char block[kCrcBlock];
  uint32_t running = 0xFFFFFFFFu;
  std::size_t got;
  do {
    got = by == ReadBy::kLayer ? platform::readBytes(f, block, sizeof block)
                               : std::fread(block, 1, sizeof block, f);
    running = crc32Update(block, got, running);
  } while (got == sizeof block);
  // A read error gives no checksum rather than the checksum of part of the file.
  const bool failed = by == ReadBy::kLayer ? platform::readFailed(f) : std::ferror(f) != 0;
  return failed ? 0 : ~running;
}

}  // namespace

uint32_t crc32OfFile(const std::string& path) {
  FileHandle f{platform::openFile(path, "rb")};
  return f ? crc32OfStream(f.get(), ReadBy::kLayer) : 0;
}

std::optional<uint32_t> crc32OfFileAsNamed(const std::string& path) {
  FileHandle f{platform::openToReadAsNamed(path)};
  if (!f) return std::nullopt;
  return crc32OfStream(f.get(), ReadBy::kOtherThread);
}

}  // namespace qrax
