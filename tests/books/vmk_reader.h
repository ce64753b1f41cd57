// A small reader of the VMK book file for tests (the program itself only
// writes the format): every read checks that the bytes are there and in the
// shape the format gives them, failing the running test where they are not.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <zlib.h>

class VmkReader {
 public:
  explicit VmkReader(std::string bytes) : b_(std::move(bytes)) {}
  bool AtEnd() const { return at_ == b_.size(); }
  std::string Raw(size_t n) {
    EXPECT_LE(at_ + n, b_.size()) << "read past the end";
    if (at_ + n > b_.size()) return {};
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }
  uint32_t U32() {
    std::string s = Raw(4);
    if (s.size() != 4) return 0;
    return static_cast<uint8_t>(s[0]) | static_cast<uint8_t>(s[1]) << 8 |
           static_cast<uint8_t>(s[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
  }
  double F64() {
    std::string s = Raw(8);
    double d = 0;
    if (s.size() == 8) std::memcpy(&d, s.data(), 8);
    return d;
  }
  // LP(C(x)): the outer length, the block marker, the inner length and the
  // zlib stream, which must inflate to exactly that many bytes.
  std::string Field() {
    const uint32_t outer = U32();
    const std::string block = Raw(outer);
    EXPECT_GE(block.size(), 8u);
    if (block.size() < 8) return {};
    EXPECT_EQ(block.substr(0, 4), std::string("\x0D\x0F\x3E\x03", 4)) << "block marker";
    uint32_t n = 0;
    std::memcpy(&n, block.data() + 4, 4);
    if (n == 0) {
      EXPECT_EQ(block.size(), 8u) << "an empty field has no stream";
      return {};
    }
    std::string out(n, '\0');
    uLongf got = n;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &got,
                         reinterpret_cast<const Bytef*>(block.data() + 8), block.size() - 8),
              Z_OK);
    EXPECT_EQ(got, n);
    return out;
  }

 private:
  std::string b_;
  size_t at_ = 0;
};
