// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "platform/file_system.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

class ArchiveCommand : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return cli::RunArchiveCommand(args, out_, err_);
  }
  std::string P(const std::string& relative) const { return (tmp_.path() / relative).string(); }

  TempDir tmp_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ArchiveCommand, CreateListVerifyAndExtractRoundTrip) {
  tmp_.WriteFile("src/a.txt", "alpha");
  tmp_.WriteFile("src/sub/b.bin", Noise(40000));
  ASSERT_TRUE(SetFileDosDateTime(P("src/a.txt"), kMarch2008));
  ASSERT_TRUE(SetFileDosDateTime(P("src/sub/b.bin"), kMarch2008));
  ASSERT_EQ(Run({"create", P("a.bck"), P("src/*") + " /s"}), 0) << err_.str();

  ASSERT_EQ(Run({"list", P("a.bck")}), 0) << err_.str();
  EXPECT_EQ(out_.str(), P("src/sub/b.bin") + "\t2008-03-15 14:30:00\t40000\n" + P("src/a.txt") +
                            "\t2008-03-15 14:30:00\t5\n");
  EXPECT_EQ(Run({"verify", P("a.bck")}), 0) << err_.str();

  ASSERT_EQ(Run({"extract", P("a.bck"), P("out")}), 0) << err_.str();
  const std::string below = P("out") + P("src");
  EXPECT_EQ(ReadWholeFile(below + "/a.txt"), "alpha");
  EXPECT_EQ(ReadWholeFile(below + "/sub/b.bin"), Noise(40000));
  EXPECT_EQ(*FileDosDateTime(below + "/a.txt"), kMarch2008);
}

TEST_F(ArchiveCommand, VerifyAcceptsOnlyCompleteArchivesWhoseChunksDecodeToTheirSize) {
  const std::string text(3000, 't');
  const std::string good = ArchiveBytes().Header(3000, 1).File("/a", text).End().bytes();
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"complete", good, 0},
      {"no end marker", good.substr(0, good.size() - 4), 1},
      {"cut in a chunk", good.substr(0, 40), 1},
      {"bytes after the end", good + "x", 1},
      {"short chunk before another",
       ArchiveBytes()
           .Header(0, 1)
           .Entry("/a")
           .Signature()
           .Stored("ab")
           .Stored("cd")
           .Int(0)
           .End()
           .bytes(),
       1},
      {"chunk inflating to more than it may",
       ArchiveBytes()
           .Header(0, 1)
           .Entry("/a")
           .Signature()
           .Compressed(std::string(20000, 'z'))
           .Int(0)
           .End()
           .bytes(),
       1},
      {"not an archive", "hello", 1},
  };
  for (const Case& c : cases) {
    std::ofstream(P("v.bck"), std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(Run({"verify", P("v.bck")}), c.status) << c.what << ": " << err_.str();
  }
  EXPECT_EQ(Run({"verify", P("none.bck")}), 1);
  EXPECT_NE(err_.str(), "");
}

TEST_F(ArchiveCommand, ExtractWritesBelowItsFolderOnly) {
  const fs::path archive =
      ArchiveBytes()
          .Header(12, 3)
          .File(R"(c:\documents and settings\john\application data\skype\a.xml)", "win")
          .File(R"(c:\..\..\evil)", "no")
          .File("/x/../../evil2", "no")
          .End()
          .WriteTo(tmp_.path() / "h.bck");
  EXPECT_EQ(Run({"extract", archive.string(), P("out")}), 1);
  EXPECT_EQ(ReadWholeFile(P("out/documents and settings/john/application data/skype/a.xml")),
            "win");
  EXPECT_FALSE(fs::exists(P("evil")));
  EXPECT_FALSE(fs::exists(tmp_.path().parent_path() / "evil"));
  EXPECT_FALSE(fs::exists("/evil2"));
  EXPECT_NE(err_.str().find(R"(c:\..\..\evil)"), std::string::npos);
  EXPECT_NE(err_.str().find("/x/../../evil2"), std::string::npos);
}

TEST_F(ArchiveCommand, FollowsVolumes) {
  tmp_.WriteFile("src/big.bin", Noise(70000));
  Component c;
  c.backup.SetMaxSize(40000);
  c.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
  ASSERT_TRUE(c.backup.Backup({P("src/big.bin")}, P("v.bck")));
  ASSERT_TRUE(fs::exists(P("v.002")));
  EXPECT_EQ(Run({"verify", P("v.bck")}), 0) << err_.str();
  ASSERT_EQ(Run({"extract", P("v.bck"), P("out")}), 0) << err_.str();
  EXPECT_EQ(ReadWholeFile(P("out") + P("src/big.bin")), Noise(70000));
  fs::remove(P("v.002"));
  EXPECT_EQ(Run({"verify", P("v.bck")}), 1);
}

TEST_F(ArchiveCommand, WrongArgumentsShowUsage) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"list"}), 2);
  EXPECT_EQ(Run({"create", P("a.bck")}), 2);
  EXPECT_NE(err_.str().find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace nv::test
