// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/certificate_key.h"

#include <crypto++/asn.h>
#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/queue.h>
#include <crypto++/sha.h>

namespace nv {

namespace {

// Turns the text of a PEM certificate into a SHA-256 digest, either of the whole certificate or of
// its public key part. Both ways start with CertificateDer, which decodes the base64 between the
// markers, and end in Sha256. The digest is raw bytes, not hex, and an empty string stands for no
// result.
constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// Steps over one element, header and contents. The decoder throws when the next tag is not `tag`,
// so callers need a handler for Crypto++ exceptions.
void SkipElement(CryptoPP::BufferedTransformation& in, CryptoPP::byte tag) {
  CryptoPP::BERGeneralDecoder element(in, tag);
  element.SkipAll();
  element.MessageEnd();
}

// The DER bytes of the first certificate in the text, or nothing.
std::string CertificateDer(std::string_view pem) {
  const std::size_t begin = pem.find(kBegin);
  const std::size_t end = pem.find(kEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return {};
  const std::string base64(pem.substr(begin + kBegin.size(), end - begin - kBegin.size()));
  std::string der;
  // Base64Decoder passes over the line breaks in the block. The source owns the filters given to
  // it and deletes them.
  CryptoPP::StringSource(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
  return der;
}

}  // namespace

std::string Sha256(const std::string& bytes) {
  CryptoPP::SHA256 hash;
  std::string digest;
  // The true pumps all input and ends the message, which is what makes HashFilter put out the
  // digest.
  CryptoPP::StringSource(bytes, true,
                         new CryptoPP::HashFilter(hash, new CryptoPP::StringSink(digest)));
  return digest;
}

std::string CertificateSha256OfPem(std::string_view pem) {
  const std::string der = CertificateDer(pem);
  // Without this test, text with no certificate would get the digest of empty input, which looks
  // like a real fingerprint.
  return der.empty() ? std::string() : Sha256(der);
}

std::string PublicKeySha256OfPem(std::string_view pem) {
  const std::string certificate_der = CertificateDer(pem);
  if (certificate_der.empty()) return {};
  try {
    CryptoPP::ByteQueue der;
    der.Put(reinterpret_cast<const CryptoPP::byte*>(certificate_der.data()),
            certificate_der.size());
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
    // signature, issuer, validity, subject, subjectPublicKeyInfo, ... }, ... }
    CryptoPP::BERSequenceDecoder certificate(der);
    CryptoPP::BERSequenceDecoder tbs(certificate);
    CryptoPP::byte tag = 0;
    // The version's tag is 0x80 | 0x20 = 0xA0. A version 1 certificate leaves it out and starts
    // with the serial number, so the tag is peeked at before anything is skipped.
    if (tbs.Peek(tag) && tag == (CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED))
      SkipElement(tbs, tag);
    SkipElement(tbs, CryptoPP::INTEGER);
    constexpr auto kSequence = static_cast<CryptoPP::byte>(CryptoPP::SEQUENCE) |
                               static_cast<CryptoPP::byte>(CryptoPP::CONSTRUCTED);
    // The four are signature, issuer, validity and subject, each with the tag 0x10 | 0x20 = 0x30.
    for (int i = 0; i < 4; ++i) SkipElement(tbs, kSequence);
    std::string key_info;
    CryptoPP::StringSink key_sink(key_info);
    // Copies the next element with its own header, as the digest covers the whole
    // SubjectPublicKeyInfo and not just the key bits.
    CryptoPP::DERReencode(tbs, key_sink);
    return Sha256(key_info);
  } catch (const CryptoPP::Exception&) {
    return {};
  }
}

}  // namespace nv
