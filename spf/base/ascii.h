#pragma once

// ASCII character classes and case folding, independent of the locale. Names, record texts and
// settings are bytes; nothing here looks past 0x7F. Part of the bottom layer, like result.h.

namespace spf {

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The byte with an upper-case ASCII letter lowered; every other byte as it is.
constexpr char toAsciiLower(char c) {
  return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace spf
