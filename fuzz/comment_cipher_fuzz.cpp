// Runs the comment cipher's streams on a key, cut points and a text read from
// the input and checks that a stream cut anywhere gives the bytes and the
// state of one call, that deciphering (cut elsewhere, in place) undoes
// enciphering, that both ends resynchronising at the same point still agree,
// and that the one-call form is the stream over the masked text and undoes
// itself.
//
// Input: 16 key bytes, one byte n, n cut lengths of one byte each, the text.
#include "foundation/comment_cipher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Step = void (*)(TdesCfbContext*, const unsigned char*, unsigned char*, int32_t);

// Texts longer than this show nothing new and slow the fuzzer down.
constexpr size_t kMaxText = 1 << 14;

void Check(bool ok) {
  if (!ok) std::abort();
}

TdesCfbContext FreshContext(const unsigned char* key) {
  TdesCfbContext context;
  std::memset(&context, 0, sizeof context);  // byPrevBlock too, so contexts compare whole
  TdesCfbInit(&context, key);
  return context;
}

// Runs step over src into dest in the pieces given (cycled; the last one cut
// short to fit), calling TdesCfbSync after the piece numbered syncAfter if it is one.
void RunInPieces(TdesCfbContext* context, Step step, const unsigned char* src, unsigned char* dest,
                 size_t size, const std::vector<size_t>& pieces, size_t syncAfter) {
  bool advances = false;  // pieces of 0 alone would never reach the end
  for (size_t piece : pieces) advances = advances || piece != 0;
  size_t at = 0;
  for (size_t i = 0; at < size; ++i) {
    size_t piece = advances ? pieces[i % pieces.size()] : size;
    if (piece > size - at) piece = size - at;
    step(context, src + at, dest + at, static_cast<int32_t>(piece));
    at += piece;
    if (i == syncAfter) TdesCfbSync(context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char key[16] = {};
  std::memcpy(key, data, size < 16 ? size : 16);
  size_t at = size < 16 ? size : 16;
  std::vector<size_t> pieces;
  if (at < size) {
    const size_t nPieces = data[at++] % 16;
    // Mostly short pieces, some long enough for the groups of blocks that
    // deciphering runs side by side.
    for (size_t i = 0; i < nPieces && at < size; ++i, ++at) {
      pieces.push_back(data[at] < 192 ? data[at] % 40 : (data[at] - 192) * 9);
    }
  }
  const size_t length = size - at < kMaxText ? size - at : kMaxText;
  const Bytes text(data + at, data + at + length);
  const int32_t count = static_cast<int32_t>(length);
  const size_t never = static_cast<size_t>(-1);

  // One call against the same bytes in pieces (zero-length pieces included).
  TdesCfbContext whole = FreshContext(key);
  Bytes cipher(length);
  TdesCfbEncrypt(&whole, text.data(), cipher.data(), count);
  TdesCfbContext cut = FreshContext(key);
  Bytes cipherInPieces(length);
  RunInPieces(&cut, TdesCfbEncrypt, text.data(), cipherInPieces.data(), length, pieces, never);
  Check(cipherInPieces == cipher);
  Check(std::memcmp(&cut, &whole, sizeof cut) == 0);

  // Deciphering in place, cut by the pieces in another rhythm.
  std::vector<size_t> otherPieces(pieces.rbegin(), pieces.rend());
  for (size_t& piece : otherPieces) piece = (piece * 7 + 3) % 601;
  Bytes back = cipher;
  TdesCfbContext decipher = FreshContext(key);
  RunInPieces(&decipher, TdesCfbDecrypt, back.data(), back.data(), length, otherPieces, never);
  Check(back == text);
  Check(std::memcmp(&decipher, &whole, sizeof decipher) == 0);

  // Both ends resynchronising after the same piece still agree.
  if (!pieces.empty()) {
    TdesCfbContext sender = FreshContext(key);
    TdesCfbContext receiver = FreshContext(key);
    Bytes synced(length);
    Bytes syncedBack(length);
    RunInPieces(&sender, TdesCfbEncrypt, text.data(), synced.data(), length, pieces, 0);
    RunInPieces(&receiver, TdesCfbDecrypt, synced.data(), syncedBack.data(), length, pieces, 0);
    Check(syncedBack == text);
  }

  // The one-call form: the stream over the masked text, undone by itself.
  Bytes masked = text;
  for (unsigned char& b : masked) b ^= kTdesMaskByte;
  TdesCfbContext plain = FreshContext(key);
  Bytes expected(length);
  TdesCfbEncrypt(&plain, masked.data(), expected.data(), count);
  Bytes message(length + 1, 0);
  TDesCrypt(key, text.data(), message.data(), count, 1);
  Check(Bytes(message.begin(), message.end() - 1) == expected && message[length] == 0);
  TDesCrypt(key, message.data(), message.data(), count, 0);
  Check(Bytes(message.begin(), message.end() - 1) == text && message[length] == 0);
  return 0;
}
