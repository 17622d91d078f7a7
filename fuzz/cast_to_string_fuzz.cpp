// Drives DorvCLI::cast_to_string with arbitrary UTF-16 and field sizes and
// compares it with a plain model: the UTF-8 of the characters before the first
// U+0000 (U+FFFD for a lone surrogate), as many as fit in len - 1 bytes when
// len is above 0, whatever toUtf8 holds.
#include "foundation/utf8_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Units worth meeting often: ASCII, two- and three-byte characters, both
// halves of a pair, the edges of the surrogate range, and U+0000.
constexpr char16_t kInteresting[16] = {u'a',    u'\x7F', u'\x80', u'\x7FF', u'\x800', u'\x4E2D', u'\xFFFF', u'\xD83D',
                                       u'\xDE00', u'\xD800', u'\xDBFF', u'\xDC00', u'\xDFFF', u'\xE000', u'Z',  u'\0'};

// Appends the UTF-8 of one code point.
void AppendUtf8(std::string& out, uint32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

std::string Model(const std::u16string& units, int32_t len) {
  std::string result;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t value = units[i];
    if (value == 0) break;
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      value = 0xFFFD;
    }
    std::string character;
    AppendUtf8(character, value);
    if (len > 0 && result.size() + character.size() > static_cast<size_t>(len) - 1) break;
    result += character;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Byte 0: how the rest becomes units, and toUtf8. Bytes 1-2: len, a signed
  // little-endian 16-bit value, so no limit, tiny fields and long ones all occur.
  const uint8_t mode = data[0];
  const auto len = static_cast<int32_t>(static_cast<int16_t>(data[1] | (data[2] << 8)));
  std::u16string units;
  if (mode & 1) {
    for (size_t i = 3; i < size; ++i) units.push_back(kInteresting[data[i] % 16]);
  } else {
    for (size_t i = 3; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  const HostString str(units);
  const bool toUtf8 = (mode & 2) != 0;
  const std::string result = DorvCLI::cast_to_string(str, len, toUtf8);
  if (result != Model(units, len)) std::abort();
  if (result.find('\0') != std::string::npos) std::abort();
  if (len > 0 && result.size() > static_cast<size_t>(len) - 1) std::abort();
  if (DorvCLI::cast_to_string(str, len, !toUtf8) != result) std::abort();
  if (!DorvCLI::cast_to_string(HostString(), len, toUtf8).empty()) std::abort();
  return 0;
}
