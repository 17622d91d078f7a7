// Drives GetUtf8Follow and Utf8Revise, in both forms, over arbitrary bytes and
// checks them against a model: the check reads nothing behind the NUL, the
// revision writes at most one NUL, at the first broken sequence, and leaves a
// text that walks as whole sequences to its end.
#include "foundation/utf8_text.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Follow bytes of the sequence at text, or -1, from the count of leading one
// bits of its lead: 0 for ASCII, 1 for a follow byte, 2 to 6 for leads of 1 to
// 5 follow bytes, 7 and 8 for FE and FF.
int32_t ModelFollow(const unsigned char* text) {
  const int ones = std::countl_one(text[0]);
  if (ones == 1 || ones > 6) return -1;
  const int32_t follow = ones == 0 ? 0 : ones - 1;
  for (int32_t i = 1; i <= follow; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return -1;
  }
  return follow;
}

// Position of the model's cut: the first broken sequence, or the NUL.
size_t ModelCut(const unsigned char* text) {
  size_t at = 0;
  while (text[at] != 0) {
    const int32_t follow = ModelFollow(text + at);
    if (follow < 0) break;
    at += static_cast<size_t>(follow) + 1;
  }
  return at;
}

void CheckRevise(int32_t (*revise)(char*), const uint8_t* data, size_t size) {
  // The input with a NUL behind it, in a block of exactly that size, so any
  // step past the final NUL is a heap overflow.
  std::vector<unsigned char> original(data, data + size);
  original.push_back(0);
  auto* text = static_cast<unsigned char*>(std::malloc(original.size()));
  if (text == nullptr) std::abort();
  std::memcpy(text, original.data(), original.size());
  const size_t cut = ModelCut(original.data());
  const int32_t length = revise(reinterpret_cast<char*>(text));
  if (length < 0 || static_cast<size_t>(length) != cut) std::abort();
  if (text[cut] != 0) std::abort();
  for (size_t i = 0; i < original.size(); ++i) {
    if (i != cut && text[i] != original[i]) std::abort();
  }
  std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text up to the input's first NUL, in a block that ends at its NUL.
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t textLength = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  auto* text = static_cast<char*>(std::malloc(textLength + 1));
  if (text == nullptr) std::abort();
  if (textLength != 0) std::memcpy(text, data, textLength);
  text[textLength] = '\0';
  for (size_t at = 0; at <= textLength; ++at) {
    const int32_t expected = ModelFollow(reinterpret_cast<const unsigned char*>(text) + at);
    if (GetUtf8Follow(text + at) != expected) std::abort();
    if (QSysDep::GetUtf8Follow(text + at) != expected) std::abort();
  }
  std::free(text);

  CheckRevise(&Utf8Revise, data, size);
  CheckRevise(&QSysDep::Utf8Revise, data, size);
  return 0;
}
