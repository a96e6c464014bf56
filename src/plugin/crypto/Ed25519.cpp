/*
 * Checks Ed25519 signatures. ed25519Check hashes the first signature half, the public key and the
 * message, reduces the hash modulo the group order and hands it to ed25519VerifyCore, which
 * decodes the two points and tests the curve equation. Beneath that lie three layers: field
 * elements of ten limbs, point formulas made of field operations, and scalars as little-endian
 * bytes read as signed windows. Field operations that sum limbs end in carry, so their results can
 * go straight into the next operation. Constants and the table of base-point multiples are turned
 * into limbs at compile time.
 */
#include "plugin/crypto/Ed25519.h"

#include "plugin/crypto/ByteOrder.h"
#include "plugin/crypto/ChaCha20.h"
#include "plugin/crypto/Sha512.h"

#include <cstring>

namespace kt::crypto
{
namespace
{
// ---------------------------------------------------------------------------------------
// Field arithmetic modulo p = 2^255 - 19: ten signed limbs of 26, 25, 26, ... bits
// (limb i starts at bit ceil(25.5 i)).

struct FieldElement
{
    std::int32_t v[10];
};

// The widths add up to 255, so a carry out of limb 9 has weight 2^255, which is 19 modulo p. The
// alternation keeps each limb near its ideal place at a multiple of 25.5 bits.
constexpr int kLimbBits[10] = { 26, 25, 26, 25, 26, 25, 26, 25, 26, 25 };

using Bytes32 = std::uint8_t[32];

// Brings 64-bit limb sums back to limbs of their nominal width (floor carries, so every
// limb ends up non-negative), folding the carry out of the top limb back as 19.
constexpr FieldElement carry (std::int64_t h[10])
{
    // The first pass ends by adding 19 times the top carry to limb 0, which can push that limb
    // past its width again; the second pass spreads this out.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < 10; ++i)
        {
            // The shift rounds down, also for negative sums: -1 in limb 1 gives c = -1, leaves
            // 2^25 - 1 there and takes 1 from limb 2.
            const std::int64_t c = h[i] >> kLimbBits[i];
            h[i] -= c * ((std::int64_t) 1 << kLimbBits[i]);
            if (i < 9)
                h[i + 1] += c;
            else
                h[0] += 19 * c;
        }
    }
    FieldElement r {};
    for (int i = 0; i < 10; ++i)
        r.v[i] = (std::int32_t) h[i];
    return r;
}

constexpr FieldElement fieldFromInt (std::int32_t value)
{
    FieldElement r {};
    r.v[0] = value;
    return r;
}

constexpr FieldElement fieldAdd (const FieldElement& a, const FieldElement& b)
{
    std::int64_t h[10] {};
    for (int i = 0; i < 10; ++i)
        h[i] = (std::int64_t) a.v[i] + b.v[i];
    return carry (h);
}

// Limb differences may be negative; carry borrows from the limbs above, and a borrow past the top
// comes back as -19 in limb 0.
constexpr FieldElement fieldSub (const FieldElement& a, const FieldElement& b)
{
    std::int64_t h[10] {};
    for (int i = 0; i < 10; ++i)
        h[i] = (std::int64_t) a.v[i] - b.v[i];
    return carry (h);
}

constexpr FieldElement fieldNeg (const FieldElement& a)
{
    return fieldSub (FieldElement {}, a);
}

// Sums all hundred limb products by position and carries once at the end. That needs carried
// inputs: with limbs of about 26 bits, ten products of up to 2^52, each times at most 38, stay
// inside a signed 64-bit sum. Limb 1 times limb 1 shows the doubling: both start at bit 26, so the
// product has weight 2^52, but limb 2 starts at bit 51.
constexpr FieldElement fieldMul (const FieldElement& f, const FieldElement& g)
{
    std::int64_t h[10] {};
    for (int i = 0; i < 10; ++i)
    {
        for (int j = 0; j < 10; ++j)
        {
            std::int64_t product = (std::int64_t) f.v[i] * g.v[j];
            // Two odd limbs sit one bit lower than their sum's limb: double the product.
            if ((i & 1) && (j & 1))
                product *= 2;
            int k = i + j;
            if (k >= 10) // 2^255 = 19 modulo p
            {
                product *= 19;
                k -= 10;
            }
            h[k] += product;
        }
    }
    return carry (h);
}

constexpr FieldElement fieldSquare (const FieldElement& f)
{
    return fieldMul (f, f);
}

// Meant for small n, where a limb times n is far from the 64-bit limit; the point formulas pass 2.
constexpr FieldElement fieldMulSmall (const FieldElement& f, std::int32_t n)
{
    std::int64_t h[10] {};
    for (int i = 0; i < 10; ++i)
        h[i] = (std::int64_t) f.v[i] * n;
    return carry (h);
}

constexpr FieldElement fieldFromBytes (const std::uint8_t* s)
{
    // 255 bits, the top bit ignored; values of p and above are kept as they are.
    FieldElement r {};
    int bit = 0;
    for (int i = 0; i < 10; ++i)
    {
        std::int64_t limb = 0;
        // bit runs on across the limbs from 0 to 254, so bit 255 is not read. In a point encoding
        // that bit holds the sign of x.
        for (int b = 0; b < kLimbBits[i]; ++b, ++bit)
            limb |= (std::int64_t) ((s[bit >> 3] >> (bit & 7)) & 1) << b;
        r.v[i] = (std::int32_t) limb;
    }
    return r;
}

// Writes the one representative in [0, p) as 32 little-endian bytes. Limbs may stand for a value
// of p or more, so comparisons and the sign test must go through here.
constexpr void fieldToBytes (std::uint8_t* s, const FieldElement& f)
{
    // Adding 2p limb by limb makes every limb positive, so the floor carries below see
    // only a value in [0, 2^255 + 2^27).
    constexpr std::int64_t twoP[10] = { 2 * ((1 << 26) - 19), 2 * ((1 << 25) - 1), 2 * ((1 << 26) - 1),
                                        2 * ((1 << 25) - 1),  2 * ((1 << 26) - 1), 2 * ((1 << 25) - 1),
                                        2 * ((1 << 26) - 1),  2 * ((1 << 25) - 1), 2 * ((1 << 26) - 1),
                                        2 * ((1 << 25) - 1) };
    std::int64_t h[10] {};
    for (int i = 0; i < 10; ++i)
        h[i] = (std::int64_t) f.v[i] + twoP[i];
    const FieldElement t = carry (h);

    // Subtract p when the value is p or more: that is when value + 19 reaches 2^255.
    std::int64_t q = 19;
    // Follows the carry of value + 19 through all limbs. For the value p this sum is exactly
    // 2^255, so q becomes 1 and the bytes come out as zero.
    for (int i = 0; i < 10; ++i)
        q = (t.v[i] + q) >> kLimbBits[i];
    // q is 0 or 1; add 19 q and drop bit 255.
    std::int64_t c = 19 * q;
    std::int64_t limbs[10] {};
    for (int i = 0; i < 10; ++i)
    {
        c += t.v[i];
        // Masks each limb to its width; the carry out of limb 9, which is bit 255, is dropped with
        // c after the loop.
        limbs[i] = c & (((std::int64_t) 1 << kLimbBits[i]) - 1);
        c >>= kLimbBits[i];
    }

    for (int i = 0; i < 32; ++i)
        s[i] = 0;
    int bit = 0;
    for (int i = 0; i < 10; ++i)
        for (int b = 0; b < kLimbBits[i]; ++b, ++bit)
            s[bit >> 3] = (std::uint8_t) (s[bit >> 3] | (((limbs[i] >> b) & 1) << (bit & 7)));
}

// A field element has no sign of its own: it counts as negative when its reduced value is odd. As
// p is odd, x and p - x differ in this for every x but 0.
constexpr bool fieldIsNegative (const FieldElement& f)
{
    std::uint8_t s[32] {};
    fieldToBytes (s, f);
    return (s[0] & 1) != 0;
}

// Compares reduced bytes, since equal values can have different limbs, and gathers all differences
// before deciding.
bool fieldEqual (const FieldElement& a, const FieldElement& b)
{
    std::uint8_t sa[32];
    std::uint8_t sb[32];
    fieldToBytes (sa, a);
    fieldToBytes (sb, b);
    unsigned diff = 0;
    for (int i = 0; i < 32; ++i)
        diff |= (unsigned) (sa[i] ^ sb[i]);
    return diff == 0;
}

// Raises f to the power 2^n.
constexpr FieldElement squareTimes (FieldElement f, int n)
{
    for (int i = 0; i < n; ++i)
        f = fieldSquare (f);
    return f;
}

// z^(2^250 - 1), with z^11 on the side: the common start of the two exponent chains.
constexpr FieldElement powChain (const FieldElement& z, FieldElement& z11)
{
    // Exponents add under multiplication and double under squaring: z^2 squared twice is z^8,
    // times z is z^9, times z^2 is z^11. Then z^22 times z^9 is z^31, and each later step shifts a
    // run of ones and appends another: 31 * 32 + 31 = 1023.
    const FieldElement z2 = fieldSquare (z);
    const FieldElement z9 = fieldMul (squareTimes (z2, 2), z);
    z11 = fieldMul (z9, z2);
    const FieldElement e5 = fieldMul (fieldSquare (z11), z9);      // 2^5 - 1
    const FieldElement e10 = fieldMul (squareTimes (e5, 5), e5);    // 2^10 - 1
    const FieldElement e20 = fieldMul (squareTimes (e10, 10), e10); // 2^20 - 1
    const FieldElement e40 = fieldMul (squareTimes (e20, 20), e20); // 2^40 - 1
    const FieldElement e50 = fieldMul (squareTimes (e40, 10), e10); // 2^50 - 1
    const FieldElement e100 = fieldMul (squareTimes (e50, 50), e50);
    const FieldElement e200 = fieldMul (squareTimes (e100, 100), e100);
    return fieldMul (squareTimes (e200, 50), e50);                  // 2^250 - 1
}

// Inverts by Fermat's little theorem. The exponent is (2^250 - 1) * 32 + 11 = 2^255 - 21. Zero has
// no inverse and gives 0.
constexpr FieldElement fieldInvert (const FieldElement& z)
{
    FieldElement z11 {};
    const FieldElement e250 = powChain (z, z11);
    return fieldMul (squareTimes (e250, 5), z11); // z^(2^255 - 21) = z^(p - 2)
}

constexpr FieldElement fieldPow22523 (const FieldElement& z)
{
    FieldElement z11 {};
    const FieldElement e250 = powChain (z, z11);
    return fieldMul (squareTimes (e250, 2), z); // z^(2^252 - 3) = z^((p - 5) / 8)
}

// Curve constants as little-endian bytes: d of the curve equation, 2d for the point additions and
// a square root of -1. kD2 must stay twice kD modulo p, or additions leave the curve.
constexpr std::uint8_t kD[32] = { 0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00, 0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52 };
constexpr std::uint8_t kD2[32] = { 0x59, 0xf1, 0xb2, 0x26, 0x94, 0x9b, 0xd6, 0xeb, 0x56, 0xb1, 0x83, 0x82, 0x9a, 0x14, 0xe0, 0x00, 0x30, 0xd1, 0xf3, 0xee, 0xf2, 0x80, 0x8e, 0x19, 0xe7, 0xfc, 0xdf, 0x56, 0xdc, 0xd9, 0x06, 0x24 };
constexpr std::uint8_t kSqrtM1[32] = { 0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f, 0xad, 0x06, 0x18, 0x43, 0x2f, 0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00, 0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b };

// 1 / sqrt(w) when w is a square (0 for w = 0); false when w is not a square.
bool invSqrt (FieldElement& isr, const FieldElement& w)
{
    static constexpr FieldElement sqrtM1 = fieldFromBytes (kSqrtM1);
    static constexpr FieldElement one = fieldFromInt (1);
    static constexpr FieldElement minusOne = fieldNeg (fieldFromInt (1));

    // t = w^((p-5)/8); t^2 w = w^((p-1)/4), which is 1 or -1 for a square, +-sqrt(-1) otherwise.
    FieldElement t = fieldPow22523 (w);
    // The comparisons below rest on t^2 w: 1 means t is already the inverse root.
    const FieldElement check = fieldMul (fieldSquare (t), w);
    const bool isOne = fieldEqual (check, one);
    const bool isMinusOne = fieldEqual (check, minusOne);
    const bool isZero = fieldEqual (check, FieldElement {});
    // Here t^2 w is -1. Multiplying t by a root of -1 flips the sign of its square, so the product
    // becomes 1.
    if (isMinusOne)
        t = fieldMul (t, sqrtM1);
    // Written even when w is not a square, so callers must look at the returned flag first.
    isr = t;
    return isOne || isMinusOne || isZero;
}

// ---------------------------------------------------------------------------------------
// Points of the curve -x^2 + y^2 = 1 + d x^2 y^2.

struct EdPoint
{
    // Extended coordinates: x = X / Z, y = Y / Z and T = X Y / Z. They put off the costly
    // inversion until pointToBytes, and each formula must keep X Y = Z T.
    FieldElement X, Y, Z, T;
};

// The second operand of an addition, with the sums and products that depend on it alone worked out
// once: Y + X, Y - X, Z and 2 d T.
struct CachedPoint
{
    FieldElement yPlusX, yMinusX, Z, t2d;
};

// The same for a point with Z = 1, which saves a multiplication per addition.
struct PrecomputedPoint
{
    FieldElement yPlusX, yMinusX, xy2d;
};

// The neutral point is x = 0, y = 1, and adding it changes nothing.
constexpr EdPoint pointNeutral()
{
    return { FieldElement {}, fieldFromInt (1), fieldFromInt (1), FieldElement {} };
}

CachedPoint pointCache (const EdPoint& p)
{
    static constexpr FieldElement d2 = fieldFromBytes (kD2);
    return { fieldAdd (p.Y, p.X), fieldSub (p.Y, p.X), p.Z, fieldMul (p.T, d2) };
}

// p + q (sign +1) or p - q (sign -1).
EdPoint pointAdd (const EdPoint& p, const CachedPoint& q, int sign)
{
    // Negating a point flips x and T and leaves y and Z. That swaps Y + X with Y - X and reverses
    // the sign of c, so subtraction needs no second table, just these choices and the ones for f
    // and g.
    const FieldElement& qPlus = sign > 0 ? q.yPlusX : q.yMinusX;
    const FieldElement& qMinus = sign > 0 ? q.yMinusX : q.yPlusX;
    const FieldElement a = fieldMul (fieldSub (p.Y, p.X), qMinus);
    const FieldElement b = fieldMul (fieldAdd (p.Y, p.X), qPlus);
    const FieldElement c = fieldMul (p.T, q.t2d);
    const FieldElement d = fieldMul (p.Z, fieldMulSmall (q.Z, 2));
    const FieldElement e = fieldSub (b, a);
    const FieldElement h = fieldAdd (b, a);
    const FieldElement f = sign > 0 ? fieldSub (d, c) : fieldAdd (d, c);
    const FieldElement g = sign > 0 ? fieldAdd (d, c) : fieldSub (d, c);
    // X, Y, Z and T in this order. X Y and Z T are both the product e f g h, so the relation
    // between the coordinates holds again.
    return { fieldMul (e, f), fieldMul (g, h), fieldMul (f, g), fieldMul (e, h) };
}

EdPoint pointAddPrecomputed (const EdPoint& p, const PrecomputedPoint& q, int sign)
{
    const FieldElement& qPlus = sign > 0 ? q.yPlusX : q.yMinusX;
    const FieldElement& qMinus = sign > 0 ? q.yMinusX : q.yPlusX;
    const FieldElement a = fieldMul (fieldSub (p.Y, p.X), qMinus);
    const FieldElement b = fieldMul (fieldAdd (p.Y, p.X), qPlus);
    const FieldElement c = fieldMul (p.T, q.xy2d);
    // Z of the second point is 1, so the product of the two Z values is p.Z alone.
    const FieldElement d = fieldMulSmall (p.Z, 2);
    const FieldElement e = fieldSub (b, a);
    const FieldElement h = fieldAdd (b, a);
    const FieldElement f = sign > 0 ? fieldSub (d, c) : fieldAdd (d, c);
    const FieldElement g = sign > 0 ? fieldAdd (d, c) : fieldSub (d, c);
    return { fieldMul (e, f), fieldMul (g, h), fieldMul (f, g), fieldMul (e, h) };
}

// Doubling with fewer multiplications than pointAdd, and without reading T. Here e is -2 X Y and g
// is X^2 - Y^2, so x = e / g is 2 X Y / (Y^2 - X^2). T is still computed, as an addition may
// follow.
EdPoint pointDouble (const EdPoint& p)
{
    const FieldElement a = fieldSquare (p.X);
    const FieldElement b = fieldSquare (p.Y);
    const FieldElement c = fieldMulSmall (fieldSquare (p.Z), 2);
    const FieldElement h = fieldAdd (a, b);
    const FieldElement e = fieldSub (h, fieldSquare (fieldAdd (p.X, p.Y)));
    const FieldElement g = fieldSub (a, b);
    const FieldElement f = fieldAdd (c, g);
    return { fieldMul (e, f), fieldMul (g, h), fieldMul (f, g), fieldMul (e, h) };
}

// Returns to affine coordinates with one inversion and writes y. Reduced y leaves bit 255 free,
// and the sign of x goes there.
void pointToBytes (std::uint8_t* s, const EdPoint& p)
{
    const FieldElement zInverse = fieldInvert (p.Z);
    const FieldElement x = fieldMul (p.X, zInverse);
    const FieldElement y = fieldMul (p.Y, zInverse);
    fieldToBytes (s, y);
    s[31] = (std::uint8_t) (s[31] | (fieldIsNegative (x) ? 0x80 : 0));
}

// Decodes 32 bytes as a point and gives its negation; false when y gives no point.
bool pointFromBytesNeg (EdPoint& p, const std::uint8_t* s)
{
    static constexpr FieldElement d = fieldFromBytes (kD);
    static constexpr FieldElement one = fieldFromInt (1);

    const FieldElement y = fieldFromBytes (s);
    const FieldElement y2 = fieldSquare (y);
    // Solving the curve equation for x gives x^2 = (y^2 - 1) / (d y^2 + 1), which is u / v. One
    // inverse square root of u v then replaces a division and a separate root.
    const FieldElement u = fieldSub (y2, one);
    const FieldElement v = fieldAdd (fieldMul (d, y2), one);
    FieldElement isr {};
    if (! invSqrt (isr, fieldMul (u, v)))
        return false;
    // isr = 1 / sqrt(u v), so u isr = sqrt(u / v).
    FieldElement x = fieldMul (u, isr);
    // Bit 255 holds the sign of the encoded x. The root is flipped when its sign agrees with that
    // bit, so the result is the negated point, which lets the caller add where the equation
    // subtracts.
    if ((fieldIsNegative (x) ? 1 : 0) == (s[31] >> 7))
        x = fieldNeg (x);
    // With Z = 1, T is simply x y.
    p = { x, y, one, fieldMul (x, y) };
    return true;
}

struct PrecomputedBytes
{
    std::uint8_t yPlusX[32], yMinusX[32], xy2d[32];
};

// B, 3B, 5B, ..., 15B for the base point B of Ed25519, affine.
constexpr PrecomputedBytes kBaseMultiples[8] = {
    { { 0x85, 0x3b, 0x8c, 0xf5, 0xc6, 0x93, 0xbc, 0x2f, 0x19, 0x0e, 0x8c, 0xfb, 0xc6, 0x2d, 0x93, 0xcf, 0xc2, 0x42, 0x3d, 0x64, 0x98, 0x48, 0x0b, 0x27, 0x65, 0xba, 0xd4, 0x33, 0x3a, 0x9d, 0xcf, 0x07 },
      { 0x3e, 0x91, 0x40, 0xd7, 0x05, 0x39, 0x10, 0x9d, 0xb3, 0xbe, 0x40, 0xd1, 0x05, 0x9f, 0x39, 0xfd, 0x09, 0x8a, 0x8f, 0x68, 0x34, 0x84, 0xc1, 0xa5, 0x67, 0x12, 0xf8, 0x98, 0x92, 0x2f, 0xfd, 0x44 },
      { 0x68, 0xaa, 0x7a, 0x87, 0x05, 0x12, 0xc9, 0xab, 0x9e, 0xc4, 0xaa, 0xcc, 0x23, 0xe8, 0xd9, 0x26, 0x8c, 0x59, 0x43, 0xdd, 0xcb, 0x7d, 0x1b, 0x5a, 0xa8, 0x65, 0x0c, 0x9f, 0x68, 0x7b, 0x11, 0x6f } },
    { { 0x30, 0x97, 0xee, 0x4c, 0xa8, 0xb0, 0x25, 0xaf, 0x8a, 0x4b, 0x86, 0xe8, 0x30, 0x84, 0x5a, 0x02, 0x32, 0x67, 0x01, 0x9f, 0x02, 0x50, 0x1b, 0xc1, 0xf4, 0xf8, 0x80, 0x9a, 0x1b, 0x4e, 0x16, 0x7a },
      { 0x65, 0xd2, 0xfc, 0xa4, 0xe8, 0x1f, 0x61, 0x56, 0x7d, 0xba, 0xc1, 0xe5, 0xfd, 0x53, 0xd3, 0x3b, 0xbd, 0xd6, 0x4b, 0x21, 0x1a, 0xf3, 0x31, 0x81, 0x62, 0xda, 0x5b, 0x55, 0x87, 0x15, 0xb9, 0x2a },
      { 0x89, 0xd8, 0xd0, 0x0d, 0x3f, 0x93, 0xae, 0x14, 0x62, 0xda, 0x35, 0x1c, 0x22, 0x23, 0x94, 0x58, 0x4c, 0xdb, 0xf2, 0x8c, 0x45, 0xe5, 0x70, 0xd1, 0xc6, 0xb4, 0xb9, 0x12, 0xaf, 0x26, 0x28, 0x5a } },
    { { 0x33, 0xbb, 0xa5, 0x08, 0x44, 0xbc, 0x12, 0xa2, 0x02, 0xed, 0x5e, 0xc7, 0xc3, 0x48, 0x50, 0x8d, 0x44, 0xec, 0xbf, 0x5a, 0x0c, 0xeb, 0x1b, 0xdd, 0xeb, 0x06, 0xe2, 0x46, 0xf1, 0xcc, 0x45, 0x29 },
      { 0xba, 0xd6, 0x47, 0xa4, 0xc3, 0x82, 0x91, 0x7f, 0xb7, 0x29, 0x27, 0x4b, 0xd1, 0x14, 0x00, 0xd5, 0x87, 0xa0, 0x64, 0xb8, 0x1c, 0xf1, 0x3c, 0xe3, 0xf3, 0x55, 0x1b, 0xeb, 0x73, 0x7e, 0x4a, 0x15 },
      { 0x85, 0x82, 0x2a, 0x81, 0xf1, 0xdb, 0xbb, 0xbc, 0xfc, 0xd1, 0xbd, 0xd0, 0x07, 0x08, 0x0e, 0x27, 0x2d, 0xa7, 0xbd, 0x1b, 0x0b, 0x67, 0x1b, 0xb4, 0x9a, 0xb6, 0x3b, 0x6b, 0x69, 0xbe, 0xaa, 0x43 } },
    { { 0xbf, 0xa3, 0x4e, 0x94, 0xd0, 0x5c, 0x1a, 0x6b, 0xd2, 0xc0, 0x9d, 0xb3, 0x3a, 0x35, 0x70, 0x74, 0x49, 0x2e, 0x54, 0x28, 0x82, 0x52, 0xb2, 0x71, 0x7e, 0x92, 0x3c, 0x28, 0x69, 0xea, 0x1b, 0x46 },
      { 0xb1, 0x21, 0x32, 0xaa, 0x9a, 0x2c, 0x6f, 0xba, 0xa7, 0x23, 0xba, 0x3b, 0x53, 0x21, 0xa0, 0x6c, 0x3a, 0x2c, 0x19, 0x92, 0x4f, 0x76, 0xea, 0x9d, 0xe0, 0x17, 0x53, 0x2e, 0x5d, 0xdd, 0x6e, 0x1d },
      { 0xa2, 0xb3, 0xb8, 0x01, 0xc8, 0x6d, 0x83, 0xf1, 0x9a, 0xa4, 0x3e, 0x05, 0x47, 0x5f, 0x03, 0xb3, 0xf3, 0xad, 0x77, 0x58, 0xba, 0x41, 0x9c, 0x52, 0xa7, 0x90, 0x0f, 0x6a, 0x1c, 0xbb, 0x9f, 0x7a } },
    { { 0x2f, 0x63, 0xa8, 0xa6, 0x8a, 0x67, 0x2e, 0x9b, 0xc5, 0x46, 0xbc, 0x51, 0x6f, 0x9e, 0x50, 0xa6, 0xb5, 0xf5, 0x86, 0xc6, 0xc9, 0x33, 0xb2, 0xce, 0x59, 0x7f, 0xdd, 0x8a, 0x33, 0xed, 0xb9, 0x34 },
      { 0x64, 0x80, 0x9d, 0x03, 0x7e, 0x21, 0x6e, 0xf3, 0x9b, 0x41, 0x20, 0xf5, 0xb6, 0x81, 0xa0, 0x98, 0x44, 0xb0, 0x5e, 0xe7, 0x08, 0xc6, 0xcb, 0x96, 0x8f, 0x9c, 0xdc, 0xfa, 0x51, 0x5a, 0xc0, 0x49 },
      { 0x1b, 0xaf, 0x45, 0x90, 0xbf, 0xe8, 0xb4, 0x06, 0x2f, 0xd2, 0x19, 0xa7, 0xe8, 0x83, 0xff, 0xe2, 0x16, 0xcf, 0xd4, 0x93, 0x29, 0xfc, 0xf6, 0xaa, 0x06, 0x8b, 0x00, 0x1b, 0x02, 0x72, 0xc1, 0x73 } },
    { { 0xde, 0x2a, 0x80, 0x8a, 0x84, 0x00, 0xbf, 0x2f, 0x27, 0x2e, 0x30, 0x02, 0xcf, 0xfe, 0xd9, 0xe5, 0x06, 0x34, 0x70, 0x17, 0x71, 0x84, 0x3e, 0x11, 0xaf, 0x8f, 0x6d, 0x54, 0xe2, 0xaa, 0x75, 0x42 },
      { 0x48, 0x43, 0x86, 0x49, 0x02, 0x5b, 0x5f, 0x31, 0x81, 0x83, 0x08, 0x77, 0x69, 0xb3, 0xd6, 0x3e, 0x95, 0xeb, 0x8d, 0x6a, 0x55, 0x75, 0xa0, 0xa3, 0x7f, 0xc7, 0xd5, 0x29, 0x80, 0x59, 0xab, 0x18 },
      { 0xe9, 0x89, 0x60, 0xfd, 0xc5, 0x2c, 0x2b, 0xd8, 0xa4, 0xe4, 0x82, 0x32, 0xa1, 0xb4, 0x1e, 0x03, 0x22, 0x86, 0x1a, 0xb5, 0x99, 0x11, 0x31, 0x44, 0x48, 0xf9, 0x3d, 0xb5, 0x22, 0x55, 0xc6, 0x3d } },
    { { 0x6d, 0x7f, 0x00, 0xa2, 0x22, 0xc2, 0x70, 0xbf, 0xdb, 0xde, 0xbc, 0xb5, 0x9a, 0xb3, 0x84, 0xbf, 0x07, 0xba, 0x07, 0xfb, 0x12, 0x0e, 0x7a, 0x53, 0x41, 0xf2, 0x46, 0xc3, 0xee, 0xd7, 0x4f, 0x23 },
      { 0x93, 0xbf, 0x7f, 0x32, 0x3b, 0x01, 0x6f, 0x50, 0x6b, 0x6f, 0x77, 0x9b, 0xc9, 0xeb, 0xfc, 0xae, 0x68, 0x59, 0xad, 0xaa, 0x32, 0xb2, 0x12, 0x9d, 0xa7, 0x24, 0x60, 0x17, 0x2d, 0x88, 0x67, 0x02 },
      { 0x78, 0xa3, 0x2e, 0x73, 0x19, 0xa1, 0x60, 0x53, 0x71, 0xd4, 0x8d, 0xdf, 0xb1, 0xe6, 0x37, 0x24, 0x33, 0xe5, 0xa7, 0x91, 0xf8, 0x37, 0xef, 0xa2, 0x63, 0x78, 0x09, 0xaa, 0xfd, 0xa6, 0x7b, 0x49 } },
    { { 0xa0, 0xea, 0xcf, 0x13, 0x03, 0xcc, 0xce, 0x24, 0x6d, 0x24, 0x9c, 0x18, 0x8d, 0xc2, 0x48, 0x86, 0xd0, 0xd4, 0xf2, 0xc1, 0xfa, 0xbd, 0xbd, 0x2d, 0x2b, 0xe7, 0x2d, 0xf1, 0x17, 0x29, 0xe2, 0x61 },
      { 0x0b, 0xcf, 0x8c, 0x46, 0x86, 0xcd, 0x0b, 0x04, 0xd6, 0x10, 0x99, 0x2a, 0xa4, 0x9b, 0x82, 0xd3, 0x92, 0x51, 0xb2, 0x07, 0x08, 0x30, 0x08, 0x75, 0xbf, 0x5e, 0xd0, 0x18, 0x42, 0xcd, 0xb5, 0x43 },
      { 0x16, 0xb5, 0xd0, 0x9b, 0x2f, 0x76, 0x9a, 0x5d, 0xee, 0xde, 0x3f, 0x37, 0x4e, 0xaf, 0x38, 0xeb, 0x70, 0x42, 0xd6, 0x93, 0x7d, 0x5a, 0x2e, 0x03, 0x42, 0xd8, 0xe4, 0x0a, 0x21, 0x61, 0x1d, 0x51 } },
};

struct BaseTable
{
    // Entry i is (2 i + 1) B, so an odd digit n is found at index |n| >> 1.
    PrecomputedPoint points[8];
};

// Runs at compile time for kBaseTable, so verification starts with the limbs ready.
constexpr BaseTable makeBaseTable()
{
    BaseTable t {};
    for (int i = 0; i < 8; ++i)
        t.points[i] = { fieldFromBytes (kBaseMultiples[i].yPlusX), fieldFromBytes (kBaseMultiples[i].yMinusX),
                        fieldFromBytes (kBaseMultiples[i].xy2d) };
    return t;
}

constexpr BaseTable kBaseTable = makeBaseTable();

// ---------------------------------------------------------------------------------------
// Signed sliding windows, read from the top bit down. A window of w positions ending at
// bit i stands for the two's-complement value of bits i..i-w+1 plus bit i-w (a Booth
// recoding); its odd part is the digit, placed at its lowest set bit.

struct SlideState
{
    std::int16_t nextIndex;   // bit position of the pending digit, -1 for none
    std::int8_t nextDigit;    // the pending digit (odd)
    std::uint8_t nextCheck;   // bit position at which the next window is examined
};

// Bits outside 0 to 255 read as 0, which lets windows look one place below bit 0.
int scalarBit (const std::uint8_t* scalar, int i)
{
    if (i < 0 || i > 255)
        return 0;
    return (scalar[i >> 3] >> (i & 7)) & 1;
}

// Scans down from bit 252, which is enough because scalars below L are below 2^253. The start is
// one above the highest set bit, since a positive top window needs a leading 0 as its sign. A zero
// scalar gives 0.
int slideStart (SlideState& state, const std::uint8_t* scalar)
{
    int top = 252;
    while (top >= 0 && scalarBit (scalar, top) == 0)
        --top;
    state.nextIndex = -1;
    state.nextDigit = 0;
    state.nextCheck = (std::uint8_t) (top + 1);
    return top + 1;
}

// The digit at bit i (0 for none); i runs down from the start position one step at a time.
int slideStep (SlideState& state, int width, int i, const std::uint8_t* scalar)
{
    if (i == state.nextCheck)
    {
        // Two equal neighbouring bits recode to the digit 0, inside a run of ones as well as of
        // zeros.
        if (scalarBit (scalar, i) == scalarBit (scalar, i - 1))
        {
            // At i = 0 this wraps to 255, a position the walk from at most 253 downwards does not
            // reach, so no further window opens. The assignment of nextCheck below ends the same
            // way.
            state.nextCheck = (std::uint8_t) (i - 1); // a zero digit: move one bit down
        }
        else
        {
            // Near the bottom the window shrinks so that it does not reach below bit 0.
            const int w = width < i + 1 ? width : i + 1;
            const int low = i - w + 1;
            // Take the scalar 5 (binary 101) with width 3. The walk starts at i = 3 with low = 1:
            // bit 0 gives 1, the sign bit 0 and bits 1 and 2 give 2, so the digit is 3 at bit 1.
            // Next, at i = 0, w is 1 and the value is 0 - 1 = -1. Together 3 * 2 - 1 = 5.
            int value = scalarBit (scalar, low - 1) - (scalarBit (scalar, i) << (w - 1));
            for (int b = 0; b < w - 1; ++b)
                value += scalarBit (scalar, low + b) << b;
            int shift = 0; // value is never 0: its top Booth digit is +-1
            while (((value >> shift) & 1) == 0)
                ++shift;
            // This lies between low and i, so the digit can be due in this very step and at the
            // latest before the next window is examined, which starts below low. One pending digit
            // is therefore enough.
            state.nextIndex = (std::int16_t) (low + shift);
            state.nextDigit = (std::int8_t) (value >> shift);
            state.nextCheck = (std::uint8_t) (i - w);
        }
    }
    return i == state.nextIndex ? state.nextDigit : 0;
}

// ---------------------------------------------------------------------------------------
// Scalars modulo L = 2^252 + 27742317777372353535851937790883648493.

constexpr std::uint32_t kOrder[8] = {
0x5cf5d3edu, 0x5812631au, 0xa2f79cd6u, 0x14def9deu,
    0x00000000u, 0x00000000u, 0x00000000u, 0x10000000u,
};

// floor(2^512 / L)
constexpr std::uint32_t kBarrett[9] = {
    0x0a2c131bu, 0xed9ce5a3u, 0x086329a7u, 0x2106215du,
    0xffffffebu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0x0000000fu,
};

// Barrett reduction of a 512-bit little-endian number modulo L. A multiplication by the
// precomputed kBarrett estimates the quotient without dividing. The estimate can be slightly low
// but not high, which the subtractions at the end make good.
void reduceInPlace (std::uint8_t out[32], const std::uint8_t in[64])
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = bytes::load32le (in + 4 * i);

    // q = floor(floor(x / 2^224) * mu / 2^288)
    std::uint32_t q1[9];
    // Dropping the low seven words divides by 2^224.
    for (int i = 0; i < 9; ++i)
        q1[i] = x[7 + i];
    std::uint32_t q2[18] = {};
    for (int i = 0; i < 9; ++i)
    {
        std::uint64_t c = 0;
        for (int j = 0; j < 9; ++j)
        {
            // The largest product plus two 32-bit values is exactly 2^64 - 1, so this sum cannot
            // overflow.
            c += (std::uint64_t) q1[i] * kBarrett[j] + q2[i + j];
            q2[i + j] = (std::uint32_t) c;
            c >>= 32;
        }
        q2[i + 9] = (std::uint32_t) c;
    }
    // Skipping nine words divides by 2^288.
    const std::uint32_t* q3 = q2 + 9;

    // r = (x - q L) mod 2^288, then at most two subtractions of L.
    std::uint32_t qL[9] = {};
    for (int i = 0; i < 9; ++i)
    {
        std::uint64_t c = 0;
        // Words from 9 up are left out because the remainder is taken modulo 2^288 and is far
        // smaller than that.
        for (int j = 0; i + j < 9; ++j) // L has 8 words; the ninth only takes the carry
        {
            c += (std::uint64_t) q3[i] * (j < 8 ? kOrder[j] : 0u) + qL[i + j];
            qL[i + j] = (std::uint32_t) c;
            c >>= 32;
        }
    }
    std::uint32_t r[9];
    std::int64_t borrow = 0;
    for (int i = 0; i < 9; ++i)
    {
        const std::int64_t t = (std::int64_t) x[i] - qL[i] + borrow;
        r[i] = (std::uint32_t) t;
        // The shift keeps the sign: 0 without a borrow, -1 with one, added to the next word.
        borrow = t >> 32;
    }
    // The quotient is at most 2 too low, so r is below 3 L here. Each pass subtracts L on trial
    // and keeps the result when nothing was borrowed.
    for (int pass = 0; pass < 2; ++pass)
    {
        std::uint32_t s[9];
        std::int64_t b = 0;
        for (int i = 0; i < 9; ++i)
        {
            const std::int64_t t = (std::int64_t) r[i] - (i < 8 ? kOrder[i] : 0) + b;
            s[i] = (std::uint32_t) t;
            b = t >> 32;
        }
        if (b == 0) // r >= L
            std::memcpy (r, s, sizeof (r));
    }
    // L is below 2^253, so the ninth word of r is 0 by now.
    for (int i = 0; i < 8; ++i)
        bytes::store32le (out + 4 * i, r[i]);
    cryptoWipe (x, sizeof (x));
    cryptoWipe (q1, sizeof (q1));
    cryptoWipe (q2, sizeof (q2));
    cryptoWipe (qL, sizeof (qL));
    cryptoWipe (r, sizeof (r));
}

// Compares from the most significant word down; the first word that differs decides.
bool scalarBelowOrder (const std::uint8_t* s)
{
    for (int i = 7; i >= 0; --i)
    {
        const std::uint32_t w = bytes::load32le (s + 4 * i);
        if (w != kOrder[i])
            return w < kOrder[i];
    }
    return false; // equal to L
}
} // namespace

// Reduces a 64-byte little-endian number, such as a SHA-512 hash, to the 32-byte scalar below L
// that the window code expects.
void scalarReduce (std::uint8_t out[32], const std::uint8_t in[64])
{
    std::uint8_t copy[64];
    std::memcpy (copy, in, 64);
    reduceInPlace (out, copy);
    cryptoWipe (copy, sizeof (copy));
}

// Returns 0 when 8 (S B - h A - R) is the neutral point, -1 otherwise, also when a point does not
// decode. R is the first half of the signature, S the second, A the public key. h must already be
// reduced modulo L, since slideStart does not look above bit 252.
int ed25519VerifyCore (const std::uint8_t signature[64], const std::uint8_t publicKey[32], const std::uint8_t h[32])
{
    EdPoint minusA {};
    EdPoint minusR {};
    if (! pointFromBytesNeg (minusA, publicKey))
        return -1;
    if (! pointFromBytesNeg (minusR, signature))
        return -1;
    const std::uint8_t* S = signature + 32;
    // S + L would give the same multiple of B, so requiring S below L leaves one accepted S for a
    // signature. It also keeps S within the bits that slideStart scans.
    if (! scalarBelowOrder (S))
        return -1;

    // Width 3 yields the odd digits 1 and 3 with either sign; the table holds -A and -3A, and
    // pointAdd supplies the negatives.
    CachedPoint tableA[2];
    tableA[0] = pointCache (minusA);
    tableA[1] = pointCache (pointAdd (pointDouble (minusA), tableA[0], 1)); // -3A

    SlideState slideH {};
    SlideState slideS {};
    const int startH = slideStart (slideH, h);
    const int startS = slideStart (slideS, S);
    EdPoint sum = pointNeutral();
    // Both multiplications share one chain of doublings, begun at the higher start. Until i
    // reaches its own start, the shorter scalar yields 0 digits.
    for (int i = startH > startS ? startH : startS; i >= 0; --i)
    {
        // Doubling comes first, so a digit added at bit i is doubled i more times and ends up with
        // weight 2^i.
        sum = pointDouble (sum);
        const int dh = slideStep (slideH, 3, i, h);
        if (dh != 0)
            sum = pointAdd (sum, tableA[(dh > 0 ? dh : -dh) >> 1], dh > 0 ? 1 : -1);
        // The base-point table is fixed, so it can afford width 5: odd digits up to 15 in size, at
        // indices 0 to 7. A digit of -5 subtracts entry 2, which is 5B.
        const int ds = slideStep (slideS, 5, i, S);
        if (ds != 0)
            sum = pointAddPrecomputed (sum, kBaseTable.points[(ds > 0 ? ds : -ds) >> 1], ds > 0 ? 1 : -1);
    }

    // sum = [S]B - [h]A; add -R and clear the cofactor.
    sum = pointAdd (sum, pointCache (minusR), 1);
    // Three doublings multiply by 8, the cofactor, so a difference in the small subgroup of order
    // 8 does not count.
    sum = pointDouble (pointDouble (pointDouble (sum)));
    std::uint8_t encoded[32];
    pointToBytes (encoded, sum);

    // The neutral point encodes as y = 1 with a clear sign bit: a byte 1 and 31 zero bytes. Any
    // other encoding leaves a bit set in diff.
    unsigned diff = encoded[0] ^ 1u;
    for (int i = 1; i < 32; ++i)
        diff |= encoded[i];
    // 0 when diff is 0, -1 otherwise, without a branch on the data.
    return (int) (((diff - 1u) >> 8) & 1u) - 1;
}

// Returns 0 for a valid signature and -1 otherwise. The hash input is R, the public key and the
// message in exactly this order, as the signer must have used it.
int ed25519Check (const std::uint8_t signature[64], const std::uint8_t publicKey[32],
                  const std::uint8_t* message, std::size_t messageSize)
{
    Sha512State state;
    sha512Init (state);
    sha512Update (state, signature, 32);
    sha512Update (state, publicKey, 32);
    // An empty message adds nothing to the hash, so its pointer is not passed on.
    if (messageSize != 0)
        sha512Update (state, message, messageSize);
    std::uint8_t hash[64];
    sha512Final (state, hash);
    std::uint8_t h[32];
    // Multiples of L vanish on the base point, so the 512-bit hash can be shortened to 253 bits.
    scalarReduce (h, hash);
    cryptoWipe (hash, sizeof (hash));
    const int result = ed25519VerifyCore (signature, publicKey, h);
    cryptoWipe (h, sizeof (h));
    return result;
}
} // namespace kt::crypto
