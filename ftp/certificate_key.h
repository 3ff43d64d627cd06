// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace nv {

// The SHA-256 (32 bytes) of `bytes`, as fingerprints and pins hold it.
std::string Sha256(const std::string& bytes);

// The SHA-256 (32 bytes) of the SubjectPublicKeyInfo of a PEM certificate: what libcurl's key
// pin compares. Empty when the text holds no readable certificate.
std::string PublicKeySha256OfPem(std::string_view pem);

// The SHA-256 (32 bytes) of the whole certificate (DER): its fingerprint, as openssl x509
// -fingerprint and FTP clients show it. Empty when the text holds no certificate.
std::string CertificateSha256OfPem(std::string_view pem);

}  // namespace nv
