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

// A follow byte is 10xxxxxx.
constexpr bool IsFollow(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes a skipped lead of a four- to six-byte form passes over, lead included.
constexpr std::size_t SkipLength(unsigned char lead) {
  return lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
}

// Counts the UTF-16 units of s[0..len) when it is well-formed UTF-8 (RFC 3629),
// and returns false when it is not. The follow-byte ranges below are the
// narrowed ones that exclude overlong forms, surrogates and values above
// U+10FFFF. Every index read stays below len: each range test fails on the
// zero byte at s[len] before a later byte is looked at.
bool CountWellFormed(const unsigned char* s, std::size_t len, std::size_t* units) {
  std::size_t count = 0;
  std::size_t p = 0;
  while (p < len) {
    const unsigned char lead = s[p];
    if (lead < 0x80) {
      ++count;
      ++p;
      continue;
    }
    if (lead < 0xC2) return false;  // a follow byte, or an overlong C0/C1 form
    if (lead < 0xE0) {
      if (!IsFollow(s[p + 1])) return false;
      ++count;
      p += 2;
      continue;
    }
    if (lead < 0xF0) {
      // E0 needs A0-BF (else overlong); ED needs 80-9F (else a surrogate).
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      const unsigned char b1 = s[p + 1];
      if (b1 < low || b1 > high || !IsFollow(s[p + 2])) return false;
      ++count;
      p += 3;
      continue;
    }
    if (lead < 0xF5) {
      // F0 needs 90-BF (else overlong); F4 needs 80-8F (else above U+10FFFF).
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      const unsigned char b1 = s[p + 1];
      if (b1 < low || b1 > high || !IsFollow(s[p + 2]) || !IsFollow(s[p + 3])) return false;
      count += 2;
      p += 4;
      continue;
    }
    return false;  // F5-FF: above U+10FFFF, five- and six-byte forms, FE, FF
  }
  *units = count;
  return true;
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
  // The text is converted to its zero byte whatever iUtf8 says, and with no
  // work buffer there is nothing for iUtf8 to size.
  static_cast<void>(iUtf8);
  if (iUtf16 <= 0) return -1;

  // Checking the whole text before writing keeps the caller's buffer untouched
  // on every failure. Well-formed text holds no U+0000 (its only encoding is
  // the zero byte), so the decoder writes exactly the counted units and then
  // its zero unit.
  const auto* s = reinterpret_cast<const unsigned char*>(strUtf8);
  const std::size_t len = std::strlen(strUtf8);
  std::size_t units = 0;
  if (!CountWellFormed(s, len, &units)) return -1;
  if (units >= static_cast<std::size_t>(iUtf16)) return -1;
  int32_t written = 0;
  hUtf8ToUtf16(strUtf8, wzUtf16, &written);
  return written;
}
