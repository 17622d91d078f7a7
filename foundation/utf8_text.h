// UTF-8 checks for fixed-size text fields, and the conversions between host
// strings and byte or wide strings.
//
// UTF-8 text here is a byte sequence ended by a NUL. A sequence is a lead byte
// and as many follow bytes (0x80-0xBF) as the lead announces:
//
//   lead 0x00-0x7F  0 follow bytes      lead 0xF0-0xF7  3
//   lead 0xC0-0xDF  1                   lead 0xF8-0xFB  4
//   lead 0xE0-0xEF  2                   lead 0xFC-0xFD  5
//   lead 0x80-0xBF, 0xFE, 0xFF: not a lead byte, the sequence is broken
//
// The checks are structural only: overlong forms, encoded surrogates, values
// above U+10FFFF and five- and six-byte forms all count as whole sequences.
// Nothing here keeps state; any thread may call any function.
#ifndef DORV_FOUNDATION_UTF8_TEXT_H
#define DORV_FOUNDATION_UTF8_TEXT_H

#include <cstdint>
#include <string>

#include "platform/host_string.h"

// GetUtf8Follow returns the number of follow bytes (0 to 5) of the sequence
// whose lead byte strUtf8 points at, or -1 when that sequence is broken: the
// lead is not a lead byte, or an announced follow byte is missing or outside
// 0x80-0xBF. A NUL lead gives 0. The follow bytes are tested in order and the
// test stops at the first failing one, so no byte behind the text's NUL is
// read. strUtf8 must not be null.
int32_t GetUtf8Follow(const char* strUtf8);

// Utf8Revise cuts the NUL-terminated text strUtf8 in place at its first broken
// sequence (as GetUtf8Follow judges it) by writing one NUL on that sequence's
// first byte, and returns the length in bytes of the text that remains. A text
// without a broken sequence is left untouched and its length returned. At most
// that one byte is written; the bytes behind it stay as they were. A null
// strUtf8 gives 0. This drops a character that copying into a short field cut
// in two. Texts of 2^31 bytes or more are outside the range of the result.
int32_t Utf8Revise(char* strUtf8);

// QSysDep groups the same two checks as static operations; each behaves as
// the free function of the same name.
class QSysDep {
 public:
  QSysDep() = delete;

  static int32_t GetUtf8Follow(const char* strUtf8);
  static int32_t Utf8Revise(char* strUtf8);
};

namespace DorvCLI {

// cast_to_string returns the UTF-8 encoding of the host string str as the host
// runtime makes it (an unpaired surrogate becomes EF BF BD, no byte-order
// mark), up to its first U+0000. When len is greater than 0 it is the size of
// the destination field, its NUL included: the result then holds at most
// len - 1 bytes, shortened to the longest run of whole characters that fits,
// so len 1 gives the empty string. len 0 or less sets no limit. A null str
// gives the empty string. toUtf8 has no effect: the result is UTF-8 either
// way. The result never holds a NUL byte and belongs to the caller; an
// allocation failure reaches the caller as std::bad_alloc.
std::string cast_to_string(const HostString& str, int32_t len, bool toUtf8);

}  // namespace DorvCLI

// ManagedStr2UnmanagedUniStr returns a new NUL-terminated wide string holding
// the code units of str up to its first U+0000, allocated with new[] exactly
// one unit longer than its text. A null str is taken as the empty string and
// gives an array holding only the NUL. Returns null only when the host runtime
// gives no UTF-16 copy of str. The array belongs to the caller, who releases it
// with delete[]; a failure of new[] reaches the caller as std::bad_alloc.
char16_t* ManagedStr2UnmanagedUniStr(const HostString& str);

// UnmanagedStr2ManagedUniStr returns a new host string of the code units of str
// up to its NUL, or a null host string for a null str. str is only read and
// stays with its owner.
HostString UnmanagedStr2ManagedUniStr(const char16_t* str);

#endif  // DORV_FOUNDATION_UTF8_TEXT_H
