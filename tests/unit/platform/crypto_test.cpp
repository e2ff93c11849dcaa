/*
 * Checks sha256 and hmac_sha256 against known answers, kept as lowercase hex text. Both tests walk
 * a table of cases, and hex turns each raw digest into text so that it can be compared. A call
 * that fails ends its test before the result is dereferenced, while a wrong digest is reported and
 * the remaining cases still run.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace aruv::platform {
namespace {

std::string hex(const Digest256& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The byte must be unsigned: as a signed char, 0xba would shift to a negative index. The high
  // half goes first, so 0x0b gives "0b" with its leading zero.
  for (unsigned char byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// FIPS 180-2's examples, around the one- and two-block boundaries.
TEST(Crypto, Sha256MatchesTheStandardsExamples) {
  struct Case {
    std::string data;
    const char* digest;
  };
  // The 56-byte message fits one 64-byte block, but its padding does not: 56 + 1 + 8 = 65, so a
  // second block is needed. The million bytes fill exactly 15,625 blocks, which leaves the padding
  // a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    auto digest = sha256(c.data);
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(hex(*digest), c.digest) << c.data.size() << " bytes";
  }
}

// RFC 4231's cases: short keys, a key of exactly the block, keys longer than the block (hashed
// first), and an empty key.
TEST(Crypto, HmacSha256MatchesRfc4231) {
  struct Case {
    // Labels a failure, since several keys and messages are unprintable bytes.
    const char* name;
    std::string key, message;
    const char* mac;
  };
  const Case cases[] = {
      {"case 1", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 6, a 131-byte key", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7, a 131-byte key and a long message", std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"a 64-byte key, used as it is", std::string(64, 'k'), "m",
       "3b7a8d453e76edb519238a515105a57508d0f169f480ebeee120a9e7803289fa"},
      {"an empty key", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    auto mac = hmac_sha256(c.key, c.message);
    ASSERT_TRUE(mac.ok()) << c.name;
    EXPECT_EQ(hex(*mac), c.mac) << c.name;
  }
}

}  // namespace
}  // namespace aruv::platform
