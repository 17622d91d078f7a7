// MD5 message digests (RFC 1321), from which the model's ids are derived.
//
// Node ids, texture content ids and mesh content hashes computed from these
// digests are stored in model files, so every digest is RFC 1321's bit for bit
// on any host: message words and the bit count are read and written
// little-endian byte by byte, and no input needs any alignment.
//
// Callers read a digest in three ways:
//   - the first four bytes as a little-endian uint32_t with the top bit
//     cleared (AND 0x7FFFFFFF): the MD5 id of nodes, textures and meshes;
//   - the same four bytes with the top bit kept: the simplifier's ids and keys;
//   - the first eight bytes as a little-endian uint64_t: a material's RenderCRC.
// For "abc" these are 0x18500190, 0x98500190 and 0xB04FD23C98500190.
//
// No function allocates, reports an error or keeps state outside the context
// it is given: computations on separate contexts may run on any threads at
// once, but one context must not be used by two threads at a time.
#ifndef DORV_FOUNDATION_MD5_H
#define DORV_FOUNDATION_MD5_H

#include <cstdint>

// MD5Context holds one digest computation and belongs to its caller.
struct MD5Context {
  uint32_t dwState[4];  // chaining values A, B, C, D
  uint32_t dwBits[2];   // message bits taken in so far, low word first; wraps modulo 2^64
  // The block being filled; it holds (dwBits[0] / 8) % 64 valid bytes.
  unsigned char byBlock[64];
};

// MD5Init starts a new message in ctx: the initial chaining values and a bit
// count of zero. byBlock is left as it is; no byte of it is valid yet.
void MD5Init(MD5Context* ctx);

// MD5Update appends the len bytes at buf to the message in ctx. The digest does
// not depend on how a message is split among calls. With len 0 nothing changes
// and buf is not read, so it may be null; otherwise buf must be readable for
// len bytes, at any alignment.
void MD5Update(MD5Context* ctx, const unsigned char* buf, uint32_t len);

// MD5Final pads the message in ctx as RFC 1321 prescribes, writes its 16-byte
// digest to digest (A, B, C, D, each little-endian), then zeroes every byte of
// ctx. ctx must be set up again with MD5Init before it takes another message.
void MD5Final(unsigned char* digest, MD5Context* ctx);

// MD5Transform is the block function: it updates the four chaining words at buf
// with one 64-byte block given as sixteen words in, each already read from the
// block as a little-endian value. Callers have no need of it: MD5Update,
// MD5Final and Md5Make run the same block function on the bytes in place.
void MD5Transform(uint32_t* buf, const uint32_t* in);

// Md5Make writes to hash the 16-byte digest of the msglen bytes at msg, which
// is only read, as MD5Init, one MD5Update and MD5Final would on a context of
// its own. With msglen 0, msg is not read and may be null. A message longer
// than 2^32 - 1 bytes must go through MD5Update in several calls.
void Md5Make(char* hash, const char* msg, uint32_t msglen);

#endif  // DORV_FOUNDATION_MD5_H
