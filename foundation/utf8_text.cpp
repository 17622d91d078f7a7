#include "foundation/utf8_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// FollowCount returns the number of follow bytes the lead byte announces, or
// -1 for a byte that cannot lead a sequence.
int32_t FollowCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead < 0xC0) return -1;  // a follow byte where a lead is due
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return -1;
}

bool IsFollowByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

int32_t CheckSequence(const char* strUtf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(strUtf8);
  const int32_t follow = FollowCount(bytes[0]);
  // Stopping at the first failing byte is what keeps the test inside the
  // text: a NUL is never a follow byte, so nothing behind it is read.
  for (int32_t i = 1; i <= follow; ++i) {
    if (!IsFollowByte(bytes[i])) return -1;
  }
  return follow;
}

// ReviseWith walks strUtf8 sequence by sequence with check and cuts it at the
// first broken one.
template <int32_t (*check)(const char*)>
int32_t ReviseWith(char* strUtf8) {
  if (strUtf8 == nullptr) return 0;
  // The walk counts in size_t so that it stays defined on any text; field
  // texts are far below the 32-bit range of the result.
  size_t at = 0;
  while (strUtf8[at] != '\0') {
    const int32_t follow = check(strUtf8 + at);
    if (follow < 0) {
      strUtf8[at] = '\0';
      break;
    }
    at += static_cast<size_t>(follow) + 1;
  }
  return static_cast<int32_t>(at);
}

// FirstZeroUnit returns the index of the first U+0000 among the n units, or n.
size_t FirstZeroUnit(const char16_t* units, size_t n) {
  size_t i = 0;
  // Four units per step: a word holds a zero unit exactly when this test is
  // not 0. Which unit it is is left to the plain loop, so the byte order of
  // the word does not matter.
  constexpr uint64_t kOnes = 0x0001000100010001u;
  constexpr uint64_t kTops = 0x8000800080008000u;
  for (; i + 4 <= n; i += 4) {
    uint64_t word;
    std::memcpy(&word, units + i, sizeof word);
    if (((word - kOnes) & ~word & kTops) != 0) break;
  }
  for (; i < n; ++i) {
    if (units[i] == 0) return i;
  }
  return n;
}

}  // namespace

int32_t GetUtf8Follow(const char* strUtf8) { return CheckSequence(strUtf8); }

int32_t Utf8Revise(char* strUtf8) { return ReviseWith<&::GetUtf8Follow>(strUtf8); }

int32_t QSysDep::GetUtf8Follow(const char* strUtf8) { return CheckSequence(strUtf8); }

int32_t QSysDep::Utf8Revise(char* strUtf8) { return ReviseWith<&QSysDep::GetUtf8Follow>(strUtf8); }

namespace DorvCLI {

std::string cast_to_string(const HostString& str, int32_t len, bool /*toUtf8*/) {
  // A null string has no units and so gives the empty string. There is one
  // return object throughout, so the encoded bytes are never moved or copied.
  const std::u16string& units = str.Units();
  // Only the text before the first U+0000 can reach the result, and with a
  // limit no more than len - 1 units can: each unit takes at least one byte.
  // A surrogate pair split by that bound encodes as U+FFFD starting at byte
  // len - 2 or later, which the cut below drops just as it would drop the
  // pair, so the result is the same as from the whole text.
  size_t count = FirstZeroUnit(units.data(), units.size());
  if (len > 0) count = std::min(count, static_cast<size_t>(len) - 1);
  // The encoded string itself becomes the result: cutting it in place gives
  // the same bytes as copying it into a NUL-terminated scratch buffer, cutting
  // that and copying it back, without the two copies.
  std::string bytes = HostEncodeUtf8(units.data(), count);
  if (len > 0 && bytes.size() > static_cast<size_t>(len) - 1) {
    // A NUL at len - 1 cuts the character that holds that byte, and the text
    // then ends at that character's lead. The host's encoding is well formed,
    // so the lead is at most three bytes back and nothing before it is broken.
    size_t cut = static_cast<size_t>(len) - 1;
    while (cut > 0 && IsFollowByte(static_cast<unsigned char>(bytes[cut]))) --cut;
    bytes.resize(cut);
  }
  return bytes;
}

}  // namespace DorvCLI

char16_t* ManagedStr2UnmanagedUniStr(const HostString& str) {
  const HostString empty{std::u16string()};
  const HostString& source = str.IsNull() ? empty : str;
  // The copy goes back to the host runtime however this function is left,
  // also when new[] throws.
  const std::unique_ptr<const char16_t, void (*)(const char16_t*)> copy(HostCopyUtf16(source),
                                                                        &HostReleaseUtf16);
  if (copy == nullptr) return nullptr;
  const size_t length = std::char_traits<char16_t>::length(copy.get());
  auto* wide = new char16_t[length + 1];
  std::memcpy(wide, copy.get(), (length + 1) * sizeof(char16_t));
  return wide;
}

HostString UnmanagedStr2ManagedUniStr(const char16_t* str) { return HostStringFromUtf16(str); }
