// SPDX-License-Identifier: GPL-3.0-or-later
// Reading known_hosts as OpenSSH writes it: which keys a file holds for a host and port.
#include "ftp/known_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nv {
namespace {

const std::string kEd25519 = "AAAAC3NzaC1lZDI1NTE5AAAAINGEq4mPZk4AsWsDVmcvQNy1kauhV8rgfIniU85TgxxZ";
const std::string kEcdsa =
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFFhTfpYCCTTeEXaDpz05tgS4w3b6McBN9jMxxZh"
    "b9G62rqK5SiOA19VHTO9FiHREXmTkG3Y9h8LkCr1tGg+XzU=";

// The types of the keys found, "!" before a revoked one.
std::vector<std::string> Found(const std::string& file, const std::string& host, int port) {
  std::vector<std::string> types;
  for (const KnownHostKey& key : KnownHostKeys(file, host, port))
    types.push_back((key.revoked ? "!" : "") + key.type);
  return types;
}

// Lines as ssh-keygen -H hashed them, for "[backup.example]:2222" and "sftp.example".
TEST(KnownHosts, HashedNamesMatchTheirHostAndPortOnly) {
  const std::string file =
      "|1|BzTIRlhJbE+g8lNYWraALLz9nic=|TsvjF5DEASXTC8r866TzpSGqxwY= ssh-ed25519 " + kEd25519 +
      "\n|1|KxUG8lbBG7exuwCq52u/nkbVpxU=|XyLOjo2iZkp/jJnTBW1wFNnFyoI= ecdsa-sha2-nistp256 " +
      kEcdsa + "\n";
  EXPECT_EQ(Found(file, "backup.example", 2222), std::vector<std::string>{"ssh-ed25519"});
  EXPECT_EQ(Found(file, "sftp.example", 22), std::vector<std::string>{"ecdsa-sha2-nistp256"});
  EXPECT_TRUE(Found(file, "backup.example", 22).empty());
  EXPECT_TRUE(Found(file, "sftp.example", 2222).empty());
  EXPECT_TRUE(Found(file, "other.example", 22).empty());
}

TEST(KnownHosts, PlainNamesPatternsAndMarkers) {
  struct Case {
    const char* line_names;  // the line's first fields, the ed25519 key follows
    const char* host;
    int port;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"[127.0.0.1]:2222", "127.0.0.1", 2222, {"ssh-ed25519"}},
      {"[127.0.0.1]:2222", "127.0.0.1", 22, {}},
      {"127.0.0.1", "127.0.0.1", 22, {"ssh-ed25519"}},
      {"a.example,Backup.Example", "backup.example", 22, {"ssh-ed25519"}},
      {"*.example,!evil.example", "backup.example", 22, {"ssh-ed25519"}},
      {"*.example,!evil.example", "evil.example", 22, {}},
      {"backup.exampl?", "backup.example", 22, {"ssh-ed25519"}},
      {"@revoked backup.example", "backup.example", 22, {"!ssh-ed25519"}},
      {"@cert-authority *.example", "backup.example", 22, {}},
      {"# backup.example", "backup.example", 22, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_names);
    const std::string file =
        std::string(c.line_names) + " ssh-ed25519 " + kEd25519 + " me@here\r\n";
    EXPECT_EQ(Found(file, c.host, c.port), c.found);
  }
}

// A line whose key names another type than the line, or that is cut short, is no key.
TEST(KnownHosts, DamagedLinesAreLeftOut) {
  const std::string file =
      "backup.example ssh-rsa " + kEd25519 + "\nbackup.example ssh-ed25519\n" +
      "backup.example ssh-ed25519 !!!!\n\n   \nbackup.example ecdsa-sha2-nistp256 " + kEcdsa;
  EXPECT_EQ(Found(file, "backup.example", 22), std::vector<std::string>{"ecdsa-sha2-nistp256"});
  const auto keys = KnownHostKeys(file, "backup.example", 22);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(HostKeyType(keys[0].blob), "ecdsa-sha2-nistp256");
  EXPECT_EQ(HostKeyType(std::string("\0\0\0\x40short", 9)), "");
}

}  // namespace
}  // namespace nv
