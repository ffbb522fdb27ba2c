// MD5 message digests (RFC 1321) and the stored form of passwords: the
// unsalted digest of the password's bytes as lower-case hexadecimal text.
#include "ivrel_error.h"
#include "ivrel_md5.h"
#include "objects/report.h"

#include <cstdlib>
#include <cstring>

namespace {

using ivrel::report;

// Carries one digest from md5_init through any number of md5_update calls to md5_final, which pads
// the message, writes the digest and wipes the context. Full 64-byte blocks go through transform
// into state at once, and buffer keeps only the bytes that do not fill a block yet. Their number
// is not stored but derived from count, so the two must change together.
struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];  // number of bits, low word first
    unsigned char buffer[64];
};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts of the four rounds, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined; kShift stays within 4 to
// 23.
uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Builds little-endian words byte by byte, so neither the host's byte order nor the alignment of
// in matters. bytes must be a multiple of 4.
void decode_words(uint32_t *out, const unsigned char *in, size_t bytes)
{
    for (size_t i = 0, j = 0; j < bytes; ++i, j += 4)
        out[i] =
            uint32_t(in[j]) | (uint32_t(in[j + 1]) << 8) | (uint32_t(in[j + 2]) << 16) | (uint32_t(in[j + 3]) << 24);
}

void encode_words(unsigned char *out, const uint32_t *in, size_t bytes)
{
    for (size_t i = 0, j = 0; j < bytes; ++i, j += 4) {
        out[j] = static_cast<unsigned char>(in[i]);
        out[j + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[j + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[j + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

void transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t x[16];
    decode_words(x, block, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = step;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Step 16 reads word 81 % 16 = 1 and step 17 word 6; the odd factor makes a round use
            // each of the 16 words once.
            k = (5 * step + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * step + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * step) % 16;
            break;
        }
        // Computed before the registers shift, because it needs the old a and b. The sums wrap
        // modulo 2^32, as the algorithm requires.
        const uint32_t next = b + rotate_left(a + f + x[k] + kSine[step], kShift[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Added rather than assigned, so that the digest depends on all earlier blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(x, 0, sizeof x);
}

void md5_init(Md5Context *ctx)
{
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void md5_update(Md5Context *ctx, const unsigned char *input, size_t length)
{
    // Bytes already buffered (bits / 8, modulo 64), read before count grows.
    size_t index = (ctx->count[0] >> 3) & 0x3F;
    // The 64-bit sum carries from the low word into the high one.
    const uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + (uint64_t(length) << 3);
    ctx->count[0] = static_cast<uint32_t>(bits);
    ctx->count[1] = static_cast<uint32_t>(bits >> 32);

    const size_t part = 64 - index;
    size_t i = 0;
    // With index 60 and length 70, 4 bytes complete the buffer, the next 64 are transformed
    // straight from input, and 2 remain for the buffer.
    if (length >= part) {
        std::memcpy(ctx->buffer + index, input, part);
        transform(ctx->state, ctx->buffer);
        for (i = part; i + 63 < length; i += 64)
            transform(ctx->state, input + i);
        index = 0;
    }
    std::memcpy(ctx->buffer + index, input + i, length - i);
}

void md5_final(unsigned char digest[16], Md5Context *ctx)
{
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    // The length is saved first, because the padding call below also advances count.
    encode_words(bits, ctx->count, 8);
    const size_t index = (ctx->count[0] >> 3) & 0x3F;
    // Pads to 56 modulo 64, leaving 8 bytes for the length, and adds at least one byte: index 3
    // gives 53, index 56 gives 64.
    const size_t pad = index < 56 ? 56 - index : 120 - index;
    md5_update(ctx, kPadding, pad);
    md5_update(ctx, bits, 8);
    encode_words(digest, ctx->state, 16);
    explicit_bzero(ctx, sizeof *ctx);  // a plain memset of a dead context may be left out
}

}  // namespace

// Returns 32 digits and a NUL in a malloc'ed buffer that the caller owns. An empty text is hashed
// like any other; only a null one is an error.
extern "C" IVREL_API char *MD5_Password(const char *text) noexcept
{
    if (!text) {
        report(AO_WRONG_ARGUMENTS, "md5_password", __LINE__, "MD5_Password");
        return nullptr;
    }
    char *result = static_cast<char *>(std::malloc(33));
    if (!result) {
        report(AO_NO_MEMORY, "md5_password", __LINE__, "MD5_Password");
        return nullptr;
    }
    Md5Context ctx;
    unsigned char digest[16];
    md5_init(&ctx);
    md5_update(&ctx, reinterpret_cast<const unsigned char *>(text), std::strlen(text));
    md5_final(digest, &ctx);

    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        result[2 * i] = kHex[digest[i] >> 4];
        result[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    result[32] = '\0';
    return result;
}
