#include "viewer/peer/dtls_certificate.h"

#include <gtest/gtest.h>

#include "support/dtls_pem.h"

namespace corvel {
namespace {

TEST(DtlsCertificate, FreshP256KeyWhoseDigestIsTheFingerprint) {
  const DtlsCertificate first = make_dtls_certificate().value();
  const DtlsCertificate second = make_dtls_certificate().value();
  for (const DtlsCertificate* c : {&first, &second}) {
    const test::PemFacts facts = test::pem_facts(c->pem);
    EXPECT_TRUE(facts.p256_key) << c->pem;
    EXPECT_TRUE(facts.key_matches);
    EXPECT_EQ(facts.fingerprint, c->fingerprint);
    EXPECT_TRUE(c->fingerprint.starts_with("sha-256 ")) << c->fingerprint;
    EXPECT_EQ(c->fingerprint.size(), 8U + 32 * 3 - 1);
  }
  // Every connection its own key, so every offer its own fingerprint.
  EXPECT_NE(first.fingerprint, second.fingerprint);
}

TEST(DtlsCertificate, FingerprintLinesReplaced) {
  struct Case {
    const char* sdp;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"v=0\r\ns=-\r\n", "v=0\r\ns=-\r\n"},
      {"v=0\r\na=fingerprint:sha-256 AA:BB\r\nm=application 9\r\na=fingerprint:sha-256 AA:BB\r\n",
       "v=0\r\na=fingerprint:sha-256 NEW\r\nm=application 9\r\na=fingerprint:sha-256 NEW\r\n"},
      {"v=0\na=fingerprint:sha-1 CC\n", "v=0\na=fingerprint:sha-256 NEW\n"},
      {"v=0\na=fingerprint:sha-256 AA", "v=0\na=fingerprint:sha-256 NEW"},  // a last line without LF
      {"a=setup:actpass\r\nxa=fingerprint:x\r\n", "a=setup:actpass\r\nxa=fingerprint:x\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_fingerprint(c.sdp, "sha-256 NEW"), c.expected) << c.sdp;
}

}  // namespace
}  // namespace corvel
