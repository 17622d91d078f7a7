// Runs both conversions on one text and checks them against a plain decoder
// written from the UTF-8 definition: the lenient decoder never writes past
// L + 1 units, the bounded conversion never writes past its capacity, refuses
// exactly the texts that are not well-formed or do not fit, and otherwise
// gives the code units of the text.
//
// Input: two bytes of capacity (little-endian, taken as signed), then the text;
// a zero byte in the text ends it, and the bytes behind it are kept but must
// not change the outcome.
#include "foundation/utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/alloc.h"

namespace {

constexpr char16_t kGuard = 0xBEEF;
constexpr std::size_t kGuardUnits = 8;

// Decodes s[0..len) strictly: appends its code units to *units and returns
// true, or returns false at the first ill-formed sequence.
bool StrictDecode(const unsigned char* s, std::size_t len, std::vector<char16_t>* units) {
  std::size_t p = 0;
  while (p < len) {
    const unsigned char lead = s[p];
    int follow = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      follow = 1, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3, value = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (len - p <= static_cast<std::size_t>(follow)) return false;
    for (int i = 1; i <= follow; ++i) {
      if ((s[p + i] & 0xC0) != 0x80) return false;
      value = (value << 6) | (s[p + i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    if (value >= 0x10000) {
      units->push_back(static_cast<char16_t>(0xD7C0 + (value >> 10)));
      units->push_back(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
    } else {
      units->push_back(static_cast<char16_t>(value));
    }
    p += 1 + follow;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t capacity = static_cast<int16_t>(data[0] | (data[1] << 8));
  // An exactly sized heap copy, so that a read past the end is caught.
  std::vector<char> bytes(data + 2, data + size);
  bytes.push_back('\0');
  const char* text = bytes.data();
  const std::size_t len = std::strlen(text);

  // The lenient decoder into exactly L + 1 units and a guard behind them.
  std::vector<char16_t> out(len + 1 + kGuardUnits, kGuard);
  int32_t count = -1;
  if (hUtf8ToUtf16(text, out.data(), &count) != out.data()) std::abort();
  if (count < 0 || static_cast<std::size_t>(count) > len || out[count] != 0) std::abort();
  for (std::size_t i = count + 1; i < out.size(); ++i) {
    if (out[i] != kGuard) std::abort();
  }

  // The same decoder into a block of its own gives the same units.
  int32_t blockCount = -1;
  char16_t* block = hUtf8ToUtf16(text, nullptr, &blockCount);
  if (block == nullptr || blockCount != count) std::abort();
  if (std::memcmp(block, out.data(), (count + 1) * sizeof(char16_t)) != 0) std::abort();
  QmFree(block);

  std::vector<char16_t> expected;
  const bool wellFormed = StrictDecode(reinterpret_cast<const unsigned char*>(text), len, &expected);
  // On well-formed text the lenient decoder is exact.
  if (wellFormed && (static_cast<std::size_t>(count) != expected.size() ||
                     !std::equal(expected.begin(), expected.end(), out.begin()))) {
    std::abort();
  }

  // The bounded conversion into capacity units and a guard behind them.
  const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  std::vector<char16_t> fixed(room + kGuardUnits, kGuard);
  const int32_t result = MyUtf8ToUtf16(text, -1, fixed.data(), capacity);
  const bool fits = wellFormed && expected.size() < room;
  if (!fits) {
    if (result != -1) std::abort();
    for (char16_t unit : fixed) {
      if (unit != kGuard) std::abort();
    }
    return 0;
  }
  if (result != static_cast<int32_t>(expected.size())) std::abort();
  if (!std::equal(expected.begin(), expected.end(), fixed.begin()) || fixed[result] != 0) std::abort();
  for (std::size_t i = result + 1; i < fixed.size(); ++i) {
    if (fixed[i] != kGuard) std::abort();
  }
  return 0;
}
