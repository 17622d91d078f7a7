// The cipher applied to node comments of a model that carries a key.
//
// The block function is IDEA cut to 4 rounds (28 subkeys: IDEA's first 28 for
// the same key, the output transformation using subkeys 25 to 28). It runs in
// cipher feedback mode with 64-bit feedback over a byte stream whose
// initialisation vector is eight zero bytes, so a ciphertext byte exists for
// every text byte and a stream cut into several calls gives the same bytes as
// one call over the whole. Keys and blocks are read as big-endian 16-bit words.
//
// No function reports a failure or checks its arguments: a key is 16 readable
// bytes, src and dest hold at least count bytes. Wherever a function takes src
// and dest, they are either the same buffer (in place) or two buffers that do
// not overlap. Nothing allocates and nothing keeps static state; a context
// belongs to its caller and must not be used by two threads at once.
#ifndef DORV_FOUNDATION_COMMENT_CIPHER_H
#define DORV_FOUNDATION_COMMENT_CIPHER_H

#include <cstdint>

// kTdesMaskByte is combined by exclusive or with every text byte before
// TDesCrypt enciphers it and after TDesCrypt deciphers it. The enciphered
// comments stored in model files depend on it: once files have been written
// with it, it must never change.
inline constexpr unsigned char kTdesMaskByte = 0x9E;

// TdesCfbContext is the state of one cipher-feedback stream: a plain value
// holding no heap storage, set up by TdesCfbInit.
struct TdesCfbContext {
  // The feedback register as it was just before the most recent block
  // encryption; only TdesCfbSync reads it.
  unsigned char byPrevBlock[8];
  // The feedback register: its first 8 - nUnused bytes are ciphertext of the
  // current block, its last nUnused bytes keystream not yet used. With nUnused
  // 0 it holds the last eight bytes of the zero vector followed by all
  // ciphertext so far.
  unsigned char byFeedback[8];
  // The encryption subkeys in the order in which the block function uses them.
  uint16_t wSubKey[28];
  // The number of keystream bytes left at the end of byFeedback, 0 to 7.
  int32_t nUnused;
};

// TdesCfbInit expands the 16 key bytes into context->wSubKey, zeroes
// context->byFeedback (the initialisation vector) and sets nUnused to 0.
// byPrevBlock is left as it was: a block encryption writes it before it can
// be read. May be called again at any time to restart the stream.
void TdesCfbInit(TdesCfbContext* context, const unsigned char* key);

// TdesCfbSync realigns the stream on a block boundary: with nUnused = u not 0,
// byFeedback becomes the last u bytes of byPrevBlock followed by the 8 - u
// ciphertext bytes of the current block, and nUnused becomes 0, so the next
// byte starts a fresh block encryption with the last eight stream bytes as the
// vector. With nUnused 0 nothing changes. Both ends must resynchronise after
// the same number of bytes.
void TdesCfbSync(TdesCfbContext* context);

// TdesCfbEncrypt enciphers the next count bytes of the stream from src into
// dest. A new keystream block is encrypted only when a byte needs it, so a
// count not more than nUnused encrypts none. A count of 0 or less changes
// nothing.
void TdesCfbEncrypt(TdesCfbContext* context, const unsigned char* src, unsigned char* dest,
                    int32_t count);

// TdesCfbDecrypt deciphers the next count bytes of the stream from src into
// dest; it undoes TdesCfbEncrypt called with the same key and the same cuts
// into TdesCfbSync. A count of 0 or less changes nothing.
void TdesCfbDecrypt(TdesCfbContext* context, const unsigned char* src, unsigned char* dest,
                    int32_t count);

// TDesCrypt enciphers (encrypt non-zero) or deciphers (encrypt zero) one whole
// message of count bytes from src into dest with a fresh stream of its own:
// the ciphertext is the stream encipherment of the text with every byte
// combined with kTdesMaskByte. Exactly count bytes of dest are written; src is
// written only when it is dest. A count of 0 or less writes nothing.
void TDesCrypt(const unsigned char* key, const unsigned char* src, unsigned char* dest,
               int32_t count, int32_t encrypt);

// TdesDetail: exposed for verification only. The functions above are built on
// these templates with kRounds 4; the tests also run them at IDEA's full 8
// rounds to compare them with an independent IDEA. Only kRounds 4 and 8 are
// instantiated. Callers outside the tests use the functions above.
namespace TdesDetail {

// The number of encryption subkeys that kRounds rounds and the output
// transformation use.
template <int kRounds>
inline constexpr int kSubKeyCount = 6 * kRounds + 4;

// ExpandKey writes the first kSubKeyCount<kRounds> subkeys of IDEA's encryption
// schedule for the 16 bytes at userkey into EK.
template <int kRounds>
void ExpandKey(const unsigned char* userkey, uint16_t* EK);

// EncryptBlock enciphers the 8 bytes at inbuf into outbuf (which may be inbuf)
// with kRounds IDEA rounds and IDEA's output transformation under key.
template <int kRounds>
void EncryptBlock(const unsigned char* inbuf, unsigned char* outbuf, const uint16_t* key);

// EncryptBlocks enciphers nBlocks independent 8-byte blocks (electronic code
// book) from inbuf into outbuf, by the interleaved path that deciphering uses.
// inbuf and outbuf are the same or do not overlap.
template <int kRounds>
void EncryptBlocks(const unsigned char* inbuf, unsigned char* outbuf, int32_t nBlocks,
                   const uint16_t* key);

// CfbEncrypt and CfbDecrypt are the stream steps of TdesCfbEncrypt and
// TdesCfbDecrypt on a state held in separate fields: byPrevBlock and
// byFeedback of 8 bytes, *nUnused from 0 to 7, key of kSubKeyCount<kRounds>
// subkeys.
template <int kRounds>
void CfbEncrypt(unsigned char* byPrevBlock, unsigned char* byFeedback, int32_t* nUnused,
                const uint16_t* key, const unsigned char* src, unsigned char* dest,
                int32_t count);
template <int kRounds>
void CfbDecrypt(unsigned char* byPrevBlock, unsigned char* byFeedback, int32_t* nUnused,
                const uint16_t* key, const unsigned char* src, unsigned char* dest,
                int32_t count);

}  // namespace TdesDetail

#endif  // DORV_FOUNDATION_COMMENT_CIPHER_H
