// Stand-in for the host runtime's string and the three string services that
// the host-text helpers use.
//
// A host string is either null or a sequence of UTF-16 code units; U+0000 and
// unpaired surrogates are allowed anywhere in it, just as the host runtime
// allows them. The services below behave as the host runtime's do: they keep
// no state and may be called from any thread.
#ifndef DORV_PLATFORM_HOST_STRING_H
#define DORV_PLATFORM_HOST_STRING_H

#include <cstddef>
#include <string>
#include <utility>

// HostString holds the host runtime's text: null when default-constructed,
// otherwise the code units it was made from, U+0000 included.
class HostString {
 public:
  HostString() = default;
  explicit HostString(std::u16string units) : units_(std::move(units)), null_(false) {}

  bool IsNull() const { return null_; }

  // Units returns the code units; a null string has none.
  const std::u16string& Units() const { return units_; }

 private:
  std::u16string units_;
  bool null_ = true;
};

// HostEncodeUtf8 returns the host runtime's UTF-8 encoding of the count code
// units at units: no byte-order mark, a surrogate pair as one four-byte
// sequence, each unpaired surrogate as EF BF BD (U+FFFD), and U+0000 as a 00
// byte, so the result may hold NUL bytes. A surrogate is judged by the units
// in the run alone: a high surrogate that ends the run is unpaired. The result
// has exactly the encoded length and is well-formed UTF-8 throughout. units
// may be null when count is 0.
std::string HostEncodeUtf8(const char16_t* units, size_t count);

// The same for all the code units of str; a null str gives the empty string.
inline std::string HostEncodeUtf8(const HostString& str) {
  return HostEncodeUtf8(str.Units().data(), str.Units().size());
}

// HostCopyUtf16 returns a temporary copy of all the code units of str followed
// by one zero unit; a null str gives a copy holding only the zero unit. Returns
// null when the host runtime cannot make the copy. The copy belongs to the
// caller, who hands it back with HostReleaseUtf16 and nothing else.
const char16_t* HostCopyUtf16(const HostString& str);

// HostReleaseUtf16 releases a copy from HostCopyUtf16; null is ignored.
void HostReleaseUtf16(const char16_t* copy);

// HostStringFromUtf16 returns a new host string of the code units of wz up to
// its first zero unit, or a null host string for a null wz. wz stays with its
// owner and is only read.
HostString HostStringFromUtf16(const char16_t* wz);

#endif  // DORV_PLATFORM_HOST_STRING_H
