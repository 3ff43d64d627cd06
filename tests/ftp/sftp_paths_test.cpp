// SPDX-License-Identifier: GPL-3.0-or-later
// How an sftp:// host field is read, how SFTP folders are named from the home, and which names of
// a listing the client passes on.
#include <gtest/gtest.h>

#include "ftp/ftp_address.h"
#include "ftp/name_list.h"
#include "ftp/sftp_paths.h"

namespace nv {
namespace {

// Checks three text-only parts of the FTP code, with no server: parsing a host field, moving
// between SFTP folders, and filtering a listing. Each HostCase row runs as its own test. A row
// with an expected error must fail with that text in its message; the others must give the listed
// transport, host and key. A pinned row also goes back through PinnedFtpHost and SshFingerprint,
// which ties the parser and both writers to the same key.
struct HostCase {
  const char* name;
  const char* text;
  const char* error_holds;  // "" when it is read
  FtpTransport transport = FtpTransport::kFtp;
  const char* host = "";
  const char* pin_again = "";  // the host text PinnedFtpHost writes for the pin read
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class SftpHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(SftpHost, IsReadOrRefused) {
  const HostCase& c = GetParam();
  auto address = ParseFtpHost(c.text);
  // A refused row ends here, since the checks below dereference a parsed address.
  if (*c.error_holds) {
    ASSERT_FALSE(address.ok());
    EXPECT_NE(address.error().find(c.error_holds), std::string::npos) << address.error();
    return;
  }
  ASSERT_TRUE(address.ok()) << address.error();
  EXPECT_EQ(address->transport, c.transport);
  EXPECT_EQ(address->host, c.host);
  if (*c.pin_again) {
    EXPECT_EQ(PinnedFtpHost(*address, address->key_sha256), c.pin_again);
    // Cutting at the first '=' works because the rewritten pin has no padding, even when the input
    // had it.
    EXPECT_EQ(SshFingerprint(address->key_sha256),
              "SHA256:" + std::string(c.pin_again).substr(std::string(c.pin_again).find('=') + 1));
  } else {
    EXPECT_TRUE(address->key_sha256.empty());
  }
}

// 43 Base64 characters carry 258 bits and a SHA-256 has 256, so the last character's two low bits
// must be zero: U (20) passes, V (21) is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SftpHost,
    ::testing::Values(
        HostCase{"Plain", "sftp://files.example", "", FtpTransport::kSftp, "files.example", ""},
        HostCase{"UpperCaseSchemeAndSlash", "SFTP://files.example/", "", FtpTransport::kSftp,
                 "files.example", ""},
        HostCase{"Pinned",
                 "sftp://files.example#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU", "",
                 FtpTransport::kSftp, "files.example",
                 "sftp://files.example#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"},
        // As an encoder pads it.
        HostCase{"PaddedPin", "sftp://h#SHA256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=", "",
                 FtpTransport::kSftp, "h",
                 "sftp://h#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"},
        HostCase{"ShortPin", "sftp://h#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuF",
                 "43 Base64"},
        HostCase{"PinWithStrayBits", "sftp://h#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFV",
                 "43 Base64"},
        HostCase{"PinWithForeignCharacter",
                 "sftp://h#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSu-U", "43 Base64"},
        HostCase{"OtherHash", "sftp://h#md5=00", "#sha256="},
        HostCase{"PinOnPlainFtp", "ftp://h#sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
                 "can pin a key"},
        HostCase{"UserInHost", "sftp://user@h", "Invalid host name"},
        HostCase{"UnknownScheme", "scp://h", "ftp://, ftps:// or sftp://"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SftpFolder, IsNamedFromTheHomeAndNeverLeavesIt) {
  EXPECT_EQ(EnterSftpFolder("", "/backups"), "backups");
  EXPECT_EQ(EnterSftpFolder("", "backups/"), "backups");
  // Empty and "." segments drop out, leaving 2024 and x to join.
  EXPECT_EQ(EnterSftpFolder("backups", "2024//x/."), "backups/2024/x");
  // A leading slash restarts from the home, not from the current folder.
  EXPECT_EQ(EnterSftpFolder("backups/2024", "/other"), "other");
  // One folder deep, three steps up: the surplus ".." stop at the home.
  EXPECT_EQ(EnterSftpFolder("backups", "../../.."), "");
  EXPECT_EQ(EnterSftpFolder("backups", "/"), "");
  EXPECT_EQ(SftpUrlPath("", ""), "/~/");
  // A bare '#' would begin a URL fragment and cut the name short, so it becomes %23.
  EXPECT_EQ(SftpUrlPath("my backups", "Skype_a b#1.bck"), "/~/my%20backups/Skype_a%20b%231.bck");
  // Inside the quotes, '"' and '\' each gain a backslash.
  EXPECT_EQ(SftpQuotedPath("a\"b", "c\\d.bck"), "\"a\\\"b/c\\\\d.bck\"");
  EXPECT_EQ(SftpQuotedPath("", "x.bck"), "\"x.bck\"");
}

// A directory entry is a name, never a path: what a hostile server slips in is dropped.
TEST(FolderListing, KeepsOnlyPlainNamesThatMatchTheMask) {
  const std::string listing =
      ".\n..\nSkype_a.bck\r\nnotes.txt\nsub/x.bck\n../y.bck\n.bck\nSkype_\tb.bck\n"
      "x.BCK\nx\\z.bck\n*.bck\n\nlast.bck";
  // The mask is case-sensitive, so x.BCK is out, while '*' also matches nothing, so .bck stays.
  // Names with a slash or a tab are dropped; a backslash is kept.
  EXPECT_EQ(MatchingNames(listing, "*.bck"),
            (std::vector<std::string>{"Skype_a.bck", ".bck", "x\\z.bck", "*.bck", "last.bck"}));
  EXPECT_EQ(MatchingNames(listing, "Skype_?.bck"), std::vector<std::string>{"Skype_a.bck"});
  EXPECT_TRUE(MatchingNames("", "*.bck").empty());
}

}  // namespace
}  // namespace nv
