#include "CryptoTestUtil.h"

#include "plugin/crypto/Ed25519.h"

#include <sodium.h>

#include <cstring>

using namespace kt::crypto;
using namespace kt::test::crypto;

namespace
{
struct SodiumInit
{
    SodiumInit() { EXPECT_GE (sodium_init(), 0); }
};
const SodiumInit sodiumInit;

// L, the order of the base point, little-endian.
const Bytes kOrder = fromHex ("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

int check (const Bytes& sig, const Bytes& pub, const Bytes& msg)
{
    return ed25519Check (sig.data(), pub.data(), msg.data(), msg.size());
}

Bytes addLittleEndian (const Bytes& a, const Bytes& b)
{
    Bytes out (32);
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i)
    {
        carry += (unsigned) a[i] + b[i];
        out[i] = (std::uint8_t) carry;
        carry >>= 8;
    }
    return out;
}

struct Signed
{
    Bytes pub, msg, sig;
};

Signed signRandom (std::mt19937_64& rng, std::size_t maxLength)
{
    Signed s;
    const Bytes seed = randomBytes (rng, 32);
    Bytes secret (64);
    s.pub.resize (32);
    crypto_sign_seed_keypair (s.pub.data(), secret.data(), seed.data());
    s.msg = randomBytes (rng, randomLength (rng, maxLength));
    s.sig.resize (64);
    crypto_sign_detached (s.sig.data(), nullptr, ptr (s.msg), s.msg.size(), secret.data());
    return s;
}
} // namespace

TEST (Ed25519, PublishedSignaturesAreAccepted)
{
    for (const auto& r : readVectors ("ed25519.txt"))
    {
        SCOPED_TRACE ("record at line " + std::to_string (r.line));
        const Bytes msg = r.has ("msg") && ! r.get ("msg").empty() ? r.hex ("msg") : Bytes {};
        EXPECT_EQ (check (r.hex ("sig"), r.hex ("pub"), msg), 0);
        Bytes wrong = msg;
        wrong.push_back (0);
        EXPECT_EQ (check (r.hex ("sig"), r.hex ("pub"), wrong), -1);
    }
}

TEST (Ed25519, AgreesWithLibsodiumOnHonestAndTamperedSignatures)
{
    std::mt19937_64 rng (21);
    for (int i = 0; i < 1500; ++i)
    {
        Signed s = signRandom (rng, 300);
        ASSERT_EQ (check (s.sig, s.pub, s.msg), 0) << "honest signature " << i;

        // One flipped bit in the message, the key, R or S.
        const int where = (int) (rng() % 4);
        Bytes& target = where == 0 ? s.msg : where == 1 ? s.pub : s.sig;
        if (target.empty())
            target.push_back (0);
        else
        {
            std::size_t byte = rng() % target.size();
            if (where == 2)
                byte = rng() % 32;
            if (where == 3)
                byte = 32 + rng() % 32;
            target[byte] ^= (std::uint8_t) (1u << (rng() % 8));
        }
        const int theirs = crypto_sign_verify_detached (s.sig.data(), ptr (s.msg), s.msg.size(), s.pub.data());
        ASSERT_EQ (theirs, -1);
        ASSERT_EQ (check (s.sig, s.pub, s.msg), -1) << "tampered part " << where << " in case " << i;
    }
}

TEST (Ed25519, ScalarAtOrAboveTheGroupOrderIsRefused)
{
    std::mt19937_64 rng (22);
    for (int i = 0; i < 50; ++i)
    {
        const Signed s = signRandom (rng, 64);
        const Bytes S (s.sig.begin() + 32, s.sig.end());
        // S + L names the same point [S]B but is not the canonical scalar; L itself and
        // the largest 256-bit value are refused too.
        for (const Bytes& bad : { addLittleEndian (S, kOrder), kOrder, Bytes (32, 0xff) })
        {
            Bytes sig = s.sig;
            std::copy (bad.begin(), bad.end(), sig.begin() + 32);
            EXPECT_EQ (check (sig, s.pub, s.msg), -1);
            EXPECT_EQ (crypto_sign_verify_detached (sig.data(), ptr (s.msg), s.msg.size(), s.pub.data()), -1);
        }
    }
}

TEST (Ed25519, KeyThatIsNotACurvePointIsRefused)
{
    std::mt19937_64 rng (23);
    const Signed s = signRandom (rng, 10);
    Bytes pub (32, 0);
    pub[0] = 2; // y = 2 gives no x on the curve
    EXPECT_EQ (check (s.sig, pub, s.msg), -1);
    Bytes sig = s.sig;
    std::copy (pub.begin(), pub.end(), sig.begin()); // nor as R
    EXPECT_EQ (check (sig, s.pub, s.msg), -1);
}

TEST (Ed25519, LenientEncodingsOfTheNeutralPointAreAccepted)
{
    // With A the neutral point, [S]B = R holds for R = [r]B and S = r, whatever the message.
    // The neutral point is accepted with the sign bit set and as y = p + 1, beside its
    // canonical encoding; a signer following RFC 8032 never makes such keys.
    std::mt19937_64 rng (24);
    Bytes wide = randomBytes (rng, 64);
    Bytes r (32);
    crypto_core_ed25519_scalar_reduce (r.data(), wide.data());
    Bytes R (32);
    ASSERT_EQ (crypto_scalarmult_ed25519_base_noclamp (R.data(), r.data()), 0);
    Bytes sig = R;
    sig.insert (sig.end(), r.begin(), r.end());

    Bytes neutral (32, 0);
    neutral[0] = 1;
    Bytes signedNeutral = neutral;
    signedNeutral[31] = 0x80;
    Bytes aboveP (32, 0xff); // 2^255 - 18 = p + 1
    aboveP[0] = 0xee;
    aboveP[31] = 0x7f;
    const Bytes msg = randomBytes (rng, 40);
    for (const Bytes& pub : { neutral, signedNeutral, aboveP })
        EXPECT_EQ (check (sig, pub, msg), 0) << toHex (pub);

    // R encoded as p + 1 with S = 0: [0]B equals the neutral point.
    Bytes neutralSig = aboveP;
    neutralSig.resize (64, 0);
    EXPECT_EQ (check (neutralSig, neutral, msg), 0);
    // A different S breaks it.
    neutralSig[32] = 1;
    EXPECT_EQ (check (neutralSig, neutral, msg), -1);
}

TEST (Ed25519, ScalarReductionMatchesLibsodium)
{
    std::mt19937_64 rng (25);
    std::vector<Bytes> inputs = { Bytes (64, 0), Bytes (64, 0xff) };
    Bytes orderWide = kOrder;
    orderWide.resize (64, 0);
    inputs.push_back (orderWide); // L itself reduces to 0
    for (int i = 0; i < 3000; ++i)
        inputs.push_back (randomBytes (rng, 64));
    for (const auto& in : inputs)
    {
        Bytes ours (32), theirs (32);
        scalarReduce (ours.data(), in.data());
        crypto_core_ed25519_scalar_reduce (theirs.data(), in.data());
        ASSERT_EQ (toHex (ours), toHex (theirs)) << toHex (in);
    }
}
