#include "foundation/utf16.h"

#include <cstddef>
#include <cstring>

#include "foundation/alloc.h"

// UTF-8 bit layout (x: value bits):
//
//   U+0000..U+007F     0xxxxxxx
//   U+0080..U+07FF     110xxxxx 10xxxxxx
//   U+0800..U+FFFF     1110xxxx 10xxxxxx 10xxxxxx
//   U+10000..U+10FFFF  11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
//
// A value above U+FFFF is written in UTF-16 as the pair
//   110110yy yyyyyyyy  110111xx xxxxxxxx   with yy..xx = value - 0x10000.

namespace {

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char16_t kHighSurrogateBase = 0xD800;
constexpr char16_t kLowSurrogateBase = 0xDC00;

// Texts shorter than this many bytes are decoded in a work area on the stack;
// longer ones, rare for file names, in one from the heap.
constexpr std::size_t kStackUnits = 1024;

// A follow byte is 10xxxxxx.
constexpr bool IsFollow(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes a skipped lead of a four- to six-byte form passes over, lead included.
constexpr std::size_t SkipLength(unsigned char lead) {
  return lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

// True when any of the eight bytes at s has its top bit set. The test looks at
// all eight bytes at once, so their order in the word does not matter.
inline bool AnyNonAscii8(const unsigned char* s) {
  uint64_t word;
  std::memcpy(&word, s, sizeof(word));
  return (word & kHighBits) != 0;
}

// Decodes s[0..len) into out when it is well-formed UTF-8 (RFC 3629) and
// returns the number of units written, no zero unit added; returns -1 at the
// first ill-formed sequence, having written some units. out needs room for
// len units. Overlong forms, encoded surrogates and values above U+10FFFF are
// refused: by lead (C0, C1, F5-FF), by value (three-byte forms) or by the
// narrowed range of the first follow byte (F0, F4). Every byte read lies at or
// below len: each follow-byte test fails on the zero byte at s[len] before a
// later byte is looked at.
int64_t DecodeWellFormed(const unsigned char* s, std::size_t len, char16_t* out) {
  std::size_t n = 0;
  std::size_t p = 0;
  while (p < len) {
    const unsigned char lead = s[p];
    if (lead < 0x80) {
      // File names are mostly ASCII: copy runs of it eight bytes at a time.
      while (p + 8 <= len && !AnyNonAscii8(s + p)) {
        for (std::size_t i = 0; i < 8; ++i) out[n + i] = s[p + i];
        p += 8;
        n += 8;
      }
      while (p < len && s[p] < 0x80) out[n++] = s[p++];
    } else if (lead < 0xC2) {
      return -1;  // a follow byte, or an overlong C0/C1 form
    } else if (lead < 0xE0) {
      const unsigned char b1 = s[p + 1];
      if (!IsFollow(b1)) return -1;
      out[n++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (b1 & 0x3F));
      p += 2;
    } else if (lead < 0xF0) {
      // CJK names are runs of three-byte characters: stay in this loop for them.
      unsigned char next = lead;
      do {
        const unsigned char b1 = s[p + 1];
        if (!IsFollow(b1)) return -1;
        const unsigned char b2 = s[p + 2];
        if (!IsFollow(b2)) return -1;
        const char16_t unit =
            static_cast<char16_t>(((next & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
        // Below U+0800 is overlong; 0xD800-0xDFFF would be an encoded surrogate.
        if (unit < 0x800 || (unit & 0xF800) == 0xD800) return -1;
        out[n++] = unit;
        p += 3;
        next = s[p];  // at most the zero byte at s[len]
      } while ((next & 0xF0) == 0xE0);
    } else if (lead < 0xF5) {
      // F0 needs 90-BF (else overlong); F4 needs 80-8F (else above U+10FFFF).
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      const unsigned char b1 = s[p + 1];
      if (b1 < low || b1 > high) return -1;
      const unsigned char b2 = s[p + 2];
      if (!IsFollow(b2)) return -1;
      const unsigned char b3 = s[p + 3];
      if (!IsFollow(b3)) return -1;
      const char32_t offset = (((static_cast<char32_t>(lead & 0x07) << 18) |
                                (static_cast<char32_t>(b1 & 0x3F) << 12) |
                                (static_cast<char32_t>(b2 & 0x3F) << 6) | (b3 & 0x3F)) -
                               kFirstSupplementary);
      out[n++] = static_cast<char16_t>(kHighSurrogateBase + (offset >> 10));
      out[n++] = static_cast<char16_t>(kLowSurrogateBase + (offset & 0x3FF));
      p += 4;
    } else {
      return -1;  // F5-FF: above U+10FFFF, five- and six-byte forms, FE, FF
    }
  }
  return static_cast<int64_t>(n);
}

}  // namespace

char16_t* hUtf8ToUtf16(const char* strUtf8, char16_t* utf16, int32_t* pnU16) {
  const auto* s = reinterpret_cast<const unsigned char*>(strUtf8);
  const std::size_t len = std::strlen(strUtf8);
  char16_t* out = utf16;
  if (out == nullptr) {
    out = static_cast<char16_t*>(zMalloc((len + 1) * sizeof(char16_t)));
    if (out == nullptr) return nullptr;
  }

  // Each decoded sequence is at least as many bytes long as the units it
  // yields, so n <= p and the output never needs more than len + 1 units.
  std::size_t n = 0;
  std::size_t p = 0;
  while (p < len) {
    const unsigned char lead = s[p];
    if (lead < 0x80) {
      out[n++] = lead;
      p += 1;
    } else if (lead < 0xC0 || lead >= 0xFE) {
      break;
    } else if (lead < 0xE0) {
      if (p + 2 > len || !IsFollow(s[p + 1])) break;
      out[n++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (s[p + 1] & 0x3F));
      p += 2;
    } else if (lead < 0xF0) {
      if (p + 3 > len || !IsFollow(s[p + 1]) || !IsFollow(s[p + 2])) break;
      out[n++] = static_cast<char16_t>(((lead & 0x0F) << 12) | ((s[p + 1] & 0x3F) << 6) |
                                       (s[p + 2] & 0x3F));
      p += 3;
    } else {
      // A well-formed four-byte character becomes its surrogate pair; any other
      // four- to six-byte lead is passed over with the bytes it claims, unread.
      if (lead <= 0xF4 && p + 4 <= len && IsFollow(s[p + 1]) && IsFollow(s[p + 2]) &&
          IsFollow(s[p + 3])) {
        const char32_t value = (static_cast<char32_t>(lead & 0x07) << 18) |
                               (static_cast<char32_t>(s[p + 1] & 0x3F) << 12) |
                               (static_cast<char32_t>(s[p + 2] & 0x3F) << 6) |
                               static_cast<char32_t>(s[p + 3] & 0x3F);
        if (value >= kFirstSupplementary && value <= kLastCodePoint) {
          const char32_t offset = value - kFirstSupplementary;
          out[n++] = static_cast<char16_t>(kHighSurrogateBase + (offset >> 10));
          out[n++] = static_cast<char16_t>(kLowSurrogateBase + (offset & 0x3FF));
          p += 4;
          continue;
        }
      }
      p += SkipLength(lead);
    }
  }
  out[n] = 0;
  if (pnU16 != nullptr) *pnU16 = static_cast<int32_t>(n);
  return out;
}

int32_t MyUtf8ToUtf16(const char* strUtf8, int32_t iUtf8, char16_t* wzUtf16, int32_t iUtf16) {
  if (strUtf8 == nullptr || wzUtf16 == nullptr) return -1;
  // The text is converted to its zero byte whatever iUtf8 says; the work area
  // is sized from the counted length, so iUtf8 has nothing left to size.
  static_cast<void>(iUtf8);
  if (iUtf16 <= 0) return -1;
  const auto* s = reinterpret_cast<const unsigned char*>(strUtf8);
  const std::size_t len = std::strlen(strUtf8);

  // The caller's buffer is written only once the whole text has decoded and
  // is known to fit, so it is untouched on every failure. Well-formed text
  // holds no U+0000 (its only encoding is the zero byte), so its units end
  // exactly at the zero unit. Each byte yields at most one unit, so len + 1
  // units hold any result.
  if (len < kStackUnits) {
    char16_t work[kStackUnits];
    const int64_t units = DecodeWellFormed(s, len, work);
    if (units < 0 || units >= iUtf16) return -1;
    work[units] = 0;
    std::memcpy(wzUtf16, work, (units + 1) * sizeof(char16_t));
    return static_cast<int32_t>(units);
  }
  char16_t* work = static_cast<char16_t*>(QmMalloc((len + 1) * sizeof(char16_t)));
  if (work == nullptr) return -1;
  const int64_t units = DecodeWellFormed(s, len, work);
  int32_t result = -1;
  if (units >= 0 && units < iUtf16) {
    work[units] = 0;
    std::memcpy(wzUtf16, work, (units + 1) * sizeof(char16_t));
    result = static_cast<int32_t>(units);
  }
  QmFree(work);
  return result;
}
