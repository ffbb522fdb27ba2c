/*
 * Compares MD5_Password digests with known values for texts from 0 to 1000 bytes, and checks that
 * a null text yields null and an error code rather than a digest.
 */
#include "ivrel_error.h"
#include "ivrel_md5.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace md5_test {

namespace {

using namespace ivtest;

std::string digest(const std::string &text) { return take(MD5_Password(text.c_str())).value_or("<null>"); }

// The RFC 1321 test suite, and messages whose padding and length field fall
// on every side of a block boundary.
TEST(Md5Password, DigestsAsLowerCaseHex)
{
    struct Case {
        std::string text;
        const char *digest;
    };
    // Padding adds one byte and an 8-byte length to fill 64-byte blocks: 55 bytes plus 9 fill one
    // block exactly, 56 need a second, and 64 fill a block so that the padding goes into another.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {std::string(1000, 'x'), "398533d48111e9f664b1f64cb10c4b63"},
        {"\xe4\xf6\xfc\xdf\xff", "83ceee1c997c70ea24fee821e494f13d"},  // bytes above 0x7F as they are
    };
    for (const Case &c : cases)
        EXPECT_EQ(digest(c.text), c.digest) << "length " << c.text.size();
}

TEST(Md5Password, MissingTextGivesNoDigest)
{
    // Clears any earlier error, so the code read below can come only from this call.
    ERR_Reset();
    EXPECT_EQ(MD5_Password(nullptr), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
}

}  // namespace

}  // namespace md5_test
