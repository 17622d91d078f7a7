// UTF-8 byte strings to zero-terminated UTF-16 text, for the file helpers,
// which hand file names and open modes to the platform's wide-character calls.
//
// Input is a byte string ended by its first zero byte; its byte length L is the
// number of bytes before that zero byte, and nothing after it is read. Output is
// char16_t code units in native byte order followed by one zero unit. A unit
// count leaves the zero unit out; a capacity counts it in. A text of L bytes
// never needs more than L + 1 units with its zero unit.
#ifndef DORV_FOUNDATION_UTF16_H
#define DORV_FOUNDATION_UTF16_H

#include <cstdint>

// hUtf8ToUtf16 decodes strUtf8 (never null) into utf16 and writes one zero
// unit behind the decoded units; it stores the number of decoded units through
// pnU16 when pnU16 is not null. Units of utf16 behind the zero unit keep their
// contents.
//
// utf16 must have room for L + 1 units; its size is not checked. A null utf16
// asks for a new zero-filled block of exactly L + 1 units from zMalloc, which
// then belongs to the caller, to be released with QmFree.
//
// Returns utf16 when it was given, else the new block. When that block cannot
// be allocated the result is null and nothing is written, pnU16 included.
//
// The decoder is lenient and reports no error. By lead byte:
//   01-7F        one unit, the byte itself.
//   C0-DF        with one follow byte (80-BF): ((lead & 0x1F) << 6) | (b1 & 0x3F).
//   E0-EF        with two follow bytes: ((lead & 0x0F) << 12) | ... as above.
//   F0-F4        with three follow bytes and a value in U+10000..U+10FFFF: the
//                value's surrogate pair, two units.
//   F0-F7        otherwise: the lead and the next three bytes are skipped
//                unexamined, yielding nothing.
//   F8-FB, FC-FD the lead and the next four or five bytes are skipped the same way.
//   80-BF, FE-FF the text ends here.
// A two- or three-byte sequence cut short by the end of the text or with a
// follow byte outside 80-BF also ends the text; the units decoded before that
// point stand. No overlong or surrogate test is made for two- and three-byte
// forms: C0 80 gives the unit 0x0000 and ED A0 80 gives 0xD800. A skip that
// runs past the end of the text simply ends it.
char16_t* hUtf8ToUtf16(const char* strUtf8, char16_t* utf16, int32_t* pnU16);

// MyUtf8ToUtf16 converts strUtf8 into the caller's buffer wzUtf16, which holds
// iUtf16 units with the zero unit counted in, and returns the number of units
// before the zero unit it wrote. Units of wzUtf16 behind that zero unit keep
// their contents.
//
// iUtf8 is the byte length of strUtf8, or negative to have it counted; the text
// is always converted up to its zero byte, whatever iUtf8 says.
//
// Returns -1, with wzUtf16 unchanged and nothing allocated, when strUtf8 or
// wzUtf16 is null; when strUtf8 is not well-formed UTF-8 (RFC 3629: a broken
// or cut-off sequence, an overlong form, an encoded surrogate, a value above
// U+10FFFF, a five- or six-byte form); and when the converted text and its
// zero unit need more than iUtf16 units, so a zero or negative iUtf16 always
// gives -1. A file name therefore either converts exactly or not at all: it is
// never shortened or altered on its way to the file system.
int32_t MyUtf8ToUtf16(const char* strUtf8, int32_t iUtf8, char16_t* wzUtf16, int32_t iUtf16);

#endif  // DORV_FOUNDATION_UTF16_H
