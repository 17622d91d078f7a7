#include "platform/host_string.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// UTF-16 to UTF-8, by the value v of one character:
//
//   v < 0x80        0xxxxxxx
//   v < 0x800       110xxxxx 10xxxxxx
//   v < 0x10000     1110xxxx 10xxxxxx 10xxxxxx
//   v <= 0x10FFFF   11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
//
// A value from U+10000 arrives as a surrogate pair: a high unit D800-DBFF
// followed by a low unit DC00-DFFF, v = 0x10000 + ((high - D800) << 10) +
// (low - DC00). A surrogate unit that is not part of such a pair is written
// as U+FFFD, three bytes, as the host runtime does.

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsSurrogate(char16_t unit) { return (unit & 0xF800) == 0xD800; }
bool IsHighSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsLowSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// True for a unit that is a whole character of three UTF-8 bytes: U+0800 and
// above, surrogates excepted.
bool IsThreeByte(char16_t unit) { return unit >= 0x800 && !IsSurrogate(unit); }

// True when the three units at p are all such characters, tested with one
// branch for the three.
bool AllThreeByte(const char16_t* p) {
  return (static_cast<int>(IsThreeByte(p[0])) & static_cast<int>(IsThreeByte(p[1])) &
          static_cast<int>(IsThreeByte(p[2]))) != 0;
}

// Writes the three bytes of a character from U+0800 to U+FFFF.
void PutThreeBytes(char16_t unit, unsigned char* out) {
  out[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
}

// Reads four code units at once. The tests on such a word treat its four
// units alike, so its byte order does not matter.
uint64_t LoadFourUnits(const char16_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// True when all four units of a word are below 0x80.
bool AllAscii(uint64_t fourUnits) { return (fourUnits & 0xFF80FF80FF80FF80u) == 0; }

// Utf8Length returns the number of bytes EncodeUtf8 writes for n units.
size_t Utf8Length(const char16_t* units, size_t n) {
  // Counting every unit as 1, 2 or 3 bytes is right for all but surrogate
  // pairs, and this loop has no branch, so the compiler vectorises it; the
  // 32-bit sums of a block of kBlock units cannot overflow and keep the
  // vectors wide.
  constexpr size_t kBlock = 1u << 20;
  size_t bytes = n;
  size_t surrogates = 0;
  for (size_t from = 0; from < n; from += kBlock) {
    const size_t to = std::min(n, from + kBlock);
    uint32_t extra = 0;
    uint32_t blockSurrogates = 0;
    for (size_t i = from; i < to; ++i) {
      const char16_t unit = units[i];
      extra += static_cast<uint32_t>(unit >= 0x80) + static_cast<uint32_t>(unit >= 0x800);
      blockSurrogates += static_cast<uint32_t>(IsSurrogate(unit));
    }
    bytes += extra;
    surrogates += blockSurrogates;
  }
  if (surrogates == 0) return bytes;
  // A pair was counted as 3 + 3 bytes and takes 4; a lone surrogate takes the
  // 3 bytes of U+FFFD, as counted. Pairs are found as EncodeUtf8 finds them.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (IsHighSurrogate(units[i]) && IsLowSurrogate(units[i + 1])) {
      bytes -= 2;
      ++i;
    }
  }
  return bytes;
}

// EncodeUtf8 writes the encoding of n units to out, which has room for
// Utf8Length(units, n) bytes, and returns the end of what it wrote.
unsigned char* EncodeUtf8(const char16_t* units, size_t n, unsigned char* out) {
  size_t i = 0;
  while (i < n) {
    const char16_t unit = units[i];
    // Names are mostly ASCII or mostly CJK: both kinds of character are taken
    // several at a time while a run of them lasts.
    if (unit < 0x80) {
      if (i + 8 <= n && AllAscii(LoadFourUnits(units + i) | LoadFourUnits(units + i + 4))) {
        for (size_t k = 0; k < 8; ++k) out[k] = static_cast<unsigned char>(units[i + k]);
        out += 8;
        i += 8;
      } else {
        *out++ = static_cast<unsigned char>(unit);
        ++i;
      }
    } else if (unit < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
      out += 2;
      ++i;
    } else if (!IsSurrogate(unit)) {
      if (i + 4 <= n && AllThreeByte(units + i + 1)) {
        for (size_t k = 0; k < 4; ++k) PutThreeBytes(units[i + k], out + 3 * k);
        out += 12;
        i += 4;
      } else {
        PutThreeBytes(unit, out);
        out += 3;
        ++i;
      }
    } else if (IsHighSurrogate(unit) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
      const uint32_t value = 0x10000 + ((unit - 0xD800u) << 10) + (units[i + 1] - 0xDC00u);
      out[0] = static_cast<unsigned char>(0xF0 | (value >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      out += 4;
      i += 2;
    } else {
      PutThreeBytes(kReplacement, out);
      out += 3;
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string HostEncodeUtf8(const char16_t* units, size_t count) {
  // The result is exactly as long as its text, so a caller that keeps it
  // holds no spare capacity. A short text, which names and parameter texts
  // are, is encoded on the stack at three bytes per unit at most and copied
  // once; a longer one is counted first and encoded in place.
  constexpr size_t kStackUnits = 256;
  if (count <= kStackUnits) {
    unsigned char buffer[3 * kStackUnits];
    const unsigned char* end = EncodeUtf8(units, count, buffer);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(end - buffer));
  }
  std::string encoded(Utf8Length(units, count), '\0');
  EncodeUtf8(units, count, reinterpret_cast<unsigned char*>(encoded.data()));
  return encoded;
}

const char16_t* HostCopyUtf16(const HostString& str) {
  const std::u16string& units = str.Units();
  auto* copy = static_cast<char16_t*>(std::malloc((units.size() + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  if (!units.empty()) std::memcpy(copy, units.data(), units.size() * sizeof(char16_t));
  copy[units.size()] = u'\0';
  return copy;
}

void HostReleaseUtf16(const char16_t* copy) { std::free(const_cast<char16_t*>(copy)); }

HostString HostStringFromUtf16(const char16_t* wz) {
  if (wz == nullptr) return HostString();
  return HostString(std::u16string(wz));
}
