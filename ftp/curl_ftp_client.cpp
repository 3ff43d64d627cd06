// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/curl_ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "ftp/curl_connection.h"
#include "ftp/name_list.h"
#include "ftp/sftp_paths.h"
#include "platform/file_system.h"
#include "platform/target_folder.h"

namespace nv {

namespace {

// A download of unknown size stops before it leaves less than this free on the local disk, and
// looks at the free space after every so many bytes.
constexpr std::int64_t kFreeSpaceMargin = std::int64_t{64} << 20;
constexpr std::int64_t kFreeSpaceCheckBytes = std::int64_t{1} << 20;
// The most a list of names may hold.
constexpr std::size_t kListingMaxNames = 100'000;
constexpr std::size_t kListingMaxBytes = std::size_t{64} << 20;

constexpr char kLostConnection[] = "The connection to the FTP server was lost.";
constexpr char kAborted[] = "Transfer aborted.";
// An upload is stored under its name and this, and renamed when it is complete; "*.bck" does not
// match it.
constexpr char kPartialUploadSuffix[] = ".nvpart";

// A name or folder goes into a command line as it is, so it must not end the line early.
bool FitsOnCommandLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The folder part of a local path ("." when there is none) and the name after it.
std::pair<std::string, std::string> SplitLocalPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// The calls of the interface as requests on the connection, which logs in and checks the
// server (CurlConnection) and runs each request on the one libcurl handle (CurlDriver).
class CurlFtpClient::Impl {
 public:
  Impl(MessagePump pump, std::chrono::seconds silence_limit)
      : connection_(std::move(pump), silence_limit) {}

  FtpLogin pending_login_;
  FtpProxySettings proxy_;

  void SetWorkEvents(FtpWorkEvents events) { driver().SetWorkEvents(std::move(events)); }

  Result<void> Connect() {
    // Another login may be another server, which may rename.
    if (!connection_.busy()) renames_refused_ = false;
    return connection_.Open(pending_login_, proxy_);
  }

  bool Connected() { return connection_.IsOpen(); }

  Result<void> ChangeDir(const std::string& folder) {
    connection_.Begin("to enter the folder " + folder);
    if (connection_.sftp()) return SftpChangeDir(folder);
    auto reply = RawCommand("CWD " + folder, folder);
    if (!reply) return MakeError(reply.error());
    if (reply->code != 200 && reply->code != 250) return MakeError(connection_.Refusal(*reply));
    connection_.EnteredFolder(folder);
    return {};
  }

  Result<void> Delete(const std::string& name) {
    connection_.Begin("to delete " + name);
    return DeleteFile(name);
  }

  std::int32_t Size(const std::string& name) {
    connection_.Begin();
    announced_name_ = name;
    announced_size_ = -1;
    if (!FitsOnCommandLine(name) || !connection_.Ready()) return -1;
    if (!connection_.Setup(name)) return -1;
    // A request for the file without its body is "SIZE name" (after "TYPE I" when the type is
    // another), and a reply other than 213 leaves the length unknown.
    curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
    if (!connection_.Run()) return -1;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0)
      return -1;
    announced_size_ = length;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(length));
  }

  Result<std::vector<std::string>> List(const std::string& mask) {
    if (!FitsOnCommandLine(mask)) return MakeError("Invalid name: " + mask);
    connection_.Begin("to list the folder " + connection_.FolderShown());
    // SFTP knows no patterns: the folder's names come, and the mask is matched here.
    if (connection_.sftp()) {
      auto listing = NameList(std::nullopt);
      if (!listing) return MakeError(listing.error());
      return MatchingNames(*listing, mask);
    }
    auto listing = NameList(mask);
    if (listing) {
      std::vector<std::string> names = NameListLines(*listing);
      if (!names.empty()) return names;
    }
    // Not every server expands a pattern: some refuse it, some list nothing for it. Their list
    // of the whole folder is matched here instead; only a refusal by the server leads there.
    if (!listing && (connection_.aborted() || !refused_)) return MakeError(listing.error());
    auto folder = NameList(std::nullopt);
    if (!folder) return MakeError(folder.error());
    return MatchingNames(*folder, mask);
  }

  // The archive goes to a temporary name and becomes `remote_name` only when the server has all
  // of it, so a failed upload never leaves a part where a restore would take it for an archive,
  // nor replaces an older one of that name. A server that renames nothing gets the file under
  // its name at once, as it always did.
  Result<void> Put(const std::string& local_path, const std::string& remote_name) {
    if (!FitsOnCommandLine(remote_name)) return MakeError("Invalid name: " + remote_name);
    connection_.Begin("to store " + remote_name);
    if (renames_refused_) return Store(local_path, remote_name);
    const std::string partial = remote_name + kPartialUploadSuffix;
    if (auto stored = Store(local_path, partial); !stored || connection_.aborted()) return stored;
    auto renamed = Rename(partial, remote_name);
    if (!renamed && !rename_source_refused_) {
      // Some servers rename nothing onto an existing file; the new archive is whole by now.
      if (DeleteFile(remote_name)) renamed = Rename(partial, remote_name);
    }
    if (renamed) return {};
    // A server that renames nothing (or not for this user) gets the archive under its name.
    renames_refused_ = true;
    RemoveQuietly(partial);
    connection_.Begin("to store " + remote_name);
    return Store(local_path, remote_name);
  }

  Result<void> Get(const std::string& remote_name, const std::string& local_path) {
    if (!FitsOnCommandLine(remote_name)) return MakeError("Invalid name: " + remote_name);
    connection_.Begin("to send " + remote_name, "download " + remote_name);
    if (auto ready = connection_.Ready(); !ready) return ready;
    if (PathExists(local_path))
      if (auto removed = RemoveFile(local_path); !removed) return removed;
    const auto [folder_path, name] = SplitLocalPath(local_path);
    auto folder = TargetFolder::Open(folder_path, false);
    if (!folder) return MakeError(folder.error());
    // The bytes go to a temporary file beside the target, which becomes the target only when
    // the server has confirmed the end of the transfer; dropping it removes it.
    folder->RemoveStalePartialFiles();  // of downloads that were killed
    auto target = folder->NewFile(name);
    if (!target) return MakeError(target.error());
    if (auto setup = connection_.Setup(remote_name); !setup) return setup;
    // A server decides how long a download runs: it is bounded by the size the server announced
    // for the file, else by the free space it leaves on the local disk.
    const std::int64_t announced = announced_name_ == remote_name ? announced_size_ : -1;
    std::int64_t received = 0;
    std::int64_t space_checked_at = -kFreeSpaceCheckBytes;
    driver().SetSink([&](const char* data, std::size_t size) -> std::size_t {
      received += static_cast<std::int64_t>(size);
      if (announced >= 0 && received > announced) {
        driver().SetLocalError("The server sent more than the " + std::to_string(announced) +
                               " bytes it announced for " + remote_name);
        return 0;
      }
      if (announced < 0 && received - space_checked_at >= kFreeSpaceCheckBytes) {
        space_checked_at = received;
        const auto free = FreeSpace(target->file());
        if (free && *free - static_cast<std::int64_t>(size) < kFreeSpaceMargin) {
          driver().SetLocalError("Download of " + remote_name +
                                 " stopped: the server announced no size, and the disk of " +
                                 local_path + " was down to its last " +
                                 std::to_string(kFreeSpaceMargin >> 20) + " MiB");
          return 0;
        }
      }
      if (auto written = target->file().Write(data, size); !written) {
        driver().SetLocalError(written.error());
        return 0;
      }
      return size;
    });
    // The size is the business of Size(); without this libcurl would ask for it again.
    curl_easy_setopt(easy(), CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    driver().BeginWork(0);
    driver().SetTransfer(CurlTransfer::kDownload);
    auto run = connection_.Run();
    if (connection_.aborted() || !run) return connection_.aborted() ? Result<void>() : run;
    return target->CommitAsIs();
  }

  void Abort() { driver().Abort(); }

  void Disconnect() { connection_.Close(); }

 private:
  CurlDriver& driver() { return connection_.driver(); }
  CURL* easy() const { return connection_.easy(); }

  Result<void> DeleteFile(const std::string& name) {
    if (connection_.sftp()) return SftpDelete(name);
    auto reply = RawCommand("DELE " + name, name);
    if (!reply) return MakeError(reply.error());
    if (reply->code != 250) return MakeError(connection_.Refusal(*reply));
    return {};
  }

  // "STOR remote_name" with the bytes of the local file. A failed or stopped upload removes what
  // reached the server, where the server still answers.
  Result<void> Store(const std::string& local_path, const std::string& remote_name) {
    auto file = File::OpenRead(local_path);
    if (!file) return MakeError(file.error());
    auto size = file->Size();
    if (!size) return MakeError(size.error());
    if (auto ready = connection_.Ready(); !ready) return ready;
    if (auto setup = connection_.Setup(remote_name); !setup) return setup;
    driver().SetSource([this, &file](char* buffer, std::size_t capacity) -> std::size_t {
      auto got = file->Read(buffer, capacity);
      if (got) return *got;
      driver().SetLocalError(got.error());
      return CURL_READFUNC_ABORT;
    });
    curl_easy_setopt(easy(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*size));
    driver().BeginWork(static_cast<std::int32_t>(static_cast<std::uint32_t>(*size)));
    driver().SetTransfer(CurlTransfer::kUpload);
    auto run = connection_.Run();
    const bool aborted = connection_.aborted();
    // A silent server would only make the user wait once more.
    if ((aborted || !run) && connection_.last_code() != CURLE_OPERATION_TIMEDOUT)
      RemoveQuietly(remote_name);
    if (aborted) return {};
    return run;
  }

  // "RNFR from" and "RNTO to" (SFTP "rename").
  Result<void> Rename(const std::string& from, const std::string& to) {
    rename_source_refused_ = false;
    if (connection_.sftp()) {
      const std::string& folder = connection_.sftp_folder();
      return SftpCommand("rename " + SftpQuotedPath(folder, from) + " " +
                         SftpQuotedPath(folder, to));
    }
    auto source = RawCommand("RNFR " + from, from);
    if (!source) return MakeError(source.error());
    if (source->code != 350) {
      // The file cannot be renamed at all, whatever the target.
      rename_source_refused_ = true;
      return MakeError(connection_.Refusal(*source));
    }
    auto target = RawCommand("RNTO " + to, to);
    if (!target) return MakeError(target.error());
    if (target->code != 250) return MakeError(connection_.Refusal(*target));
    return {};
  }

  // Deletes a file the client left, keeping the message of the call that failed.
  void RemoveQuietly(const std::string& name) {
    connection_.Quietly([this, &name] { (void)DeleteFile(name); });
  }

  // The server's list of names in the current folder ("NLST" and `argument`), as it sent it. A
  // refusal by the server sets refused_.
  Result<std::string> NameList(const std::optional<std::string>& argument) {
    refused_ = false;
    if (auto ready = connection_.Ready(); !ready) return MakeError(ready.error());
    if (auto setup = connection_.Setup(""); !setup) return MakeError(setup.error());
    // The server decides how long its list runs: it is cut off at a bound no real backup
    // folder comes near.
    std::string listing;
    std::size_t lines = 0;
    driver().SetSink([this, &listing, &lines](const char* data, std::size_t size) -> std::size_t {
      lines += static_cast<std::size_t>(std::count(data, data + size, '\n'));
      if (listing.size() + size > kListingMaxBytes || lines > kListingMaxNames) {
        driver().SetLocalError("The server's list of names was cut off at " +
                               std::to_string(kListingMaxNames) + " names or " +
                               std::to_string(kListingMaxBytes >> 20) + " MiB.");
        return 0;
      }
      listing.append(data, size);
      return size;
    });
    const bool sftp = connection_.sftp();
    const std::string command = argument ? "NLST " + *argument : "NLST";
    curl_easy_setopt(easy(), CURLOPT_DIRLISTONLY, 1L);
    if (!sftp) curl_easy_setopt(easy(), CURLOPT_CUSTOMREQUEST, command.c_str());
    driver().SetTransfer(CurlTransfer::kList);
    auto run = connection_.Run();
    if (connection_.aborted()) return MakeError(kAborted);
    const FtpReplies& replies = driver().replies();
    const bool error_reply = !sftp && !replies.empty() && replies.back().code >= 400;
    if (!run || error_reply) {
      refused_ = error_reply && driver().local_error().empty();
      return MakeError(error_reply && run ? connection_.Refusal(replies.back()) : run.error());
    }
    return listing;
  }

  // A folder is entered when it can be listed.
  Result<void> SftpChangeDir(const std::string& folder) {
    if (!FitsOnCommandLine(folder)) return MakeError("Invalid name: " + folder);
    if (auto ready = connection_.Ready(); !ready) return ready;
    std::string target = EnterSftpFolder(connection_.sftp_folder(), folder);
    if (auto setup = connection_.Setup("", target); !setup) return setup;
    curl_easy_setopt(easy(), CURLOPT_DIRLISTONLY, 1L);
    driver().SetSink([](const char*, std::size_t size) { return size; });
    if (auto run = connection_.Run(); !run) return run;
    connection_.SetSftpFolder(std::move(target));
    return {};
  }

  Result<void> SftpDelete(const std::string& name) {
    if (!FitsOnCommandLine(name)) return MakeError("Invalid name: " + name);
    return SftpCommand("rm " + SftpQuotedPath(connection_.sftp_folder(), name));
  }

  // One SFTP command ("rm", "rename") as a request of its own.
  Result<void> SftpCommand(const std::string& command) {
    if (auto ready = connection_.Ready(); !ready) return ready;
    if (auto setup = connection_.Setup(""); !setup) return setup;
    CurlList quote(curl_slist_append(nullptr, command.c_str()));
    curl_easy_setopt(easy(), CURLOPT_QUOTE, quote.get());
    curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
    return connection_.Run();
  }

  // Sends one command on the control connection; a refusal keeps the connection.
  Result<FtpReply> RawCommand(const std::string& command, const std::string& argument) {
    if (!FitsOnCommandLine(argument)) return MakeError("Invalid name: " + argument);
    if (auto ready = connection_.Ready(); !ready) return MakeError(ready.error());
    if (auto setup = connection_.Setup(""); !setup) return MakeError(setup.error());
    CurlList quote(curl_slist_append(nullptr, ("*" + command).c_str()));
    curl_easy_setopt(easy(), CURLOPT_QUOTE, quote.get());
    curl_easy_setopt(easy(), CURLOPT_NOBODY, 1L);
    if (auto run = connection_.Run(); !run) return MakeError(run.error());
    // Nothing follows the quoted command in a request without a body on a live connection.
    if (driver().replies().empty()) return MakeError(kLostConnection);
    return driver().replies().back();
  }

  CurlConnection connection_;
  bool refused_ = false;  // the last list of names was refused by the server
  // What the last SIZE announced, which bounds a download of that name (-1: nothing).
  std::string announced_name_;
  std::int64_t announced_size_ = -1;
  bool rename_source_refused_ = false;  // the last rename failed at "RNFR"
  // The server refused a rename for want of the command: uploads go to their names at once.
  bool renames_refused_ = false;
};

CurlFtpClient::CurlFtpClient(MessagePump pump, std::chrono::seconds silence_limit)
    : impl_(std::make_unique<Impl>(std::move(pump), silence_limit)) {}
CurlFtpClient::~CurlFtpClient() = default;

void CurlFtpClient::SetLogin(const FtpLogin& login) { impl_->pending_login_ = login; }
const FtpLogin& CurlFtpClient::Login() const { return impl_->pending_login_; }
void CurlFtpClient::SetProxy(const FtpProxySettings& proxy) { impl_->proxy_ = proxy; }
const FtpProxySettings& CurlFtpClient::Proxy() const { return impl_->proxy_; }
void CurlFtpClient::SetWorkEvents(FtpWorkEvents events) { impl_->SetWorkEvents(std::move(events)); }

Result<void> CurlFtpClient::Connect() { return impl_->Connect(); }
bool CurlFtpClient::Connected() { return impl_->Connected(); }
Result<void> CurlFtpClient::ChangeDir(const std::string& folder) {
  return impl_->ChangeDir(folder);
}
Result<void> CurlFtpClient::Put(const std::string& local_path, const std::string& remote_name) {
  return impl_->Put(local_path, remote_name);
}
Result<std::vector<std::string>> CurlFtpClient::List(const std::string& mask) {
  return impl_->List(mask);
}
std::int32_t CurlFtpClient::Size(const std::string& name) { return impl_->Size(name); }
Result<void> CurlFtpClient::Get(const std::string& remote_name, const std::string& local_path) {
  return impl_->Get(remote_name, local_path);
}
Result<void> CurlFtpClient::Delete(const std::string& name) { return impl_->Delete(name); }
void CurlFtpClient::Abort() { impl_->Abort(); }
void CurlFtpClient::Disconnect() { impl_->Disconnect(); }

}  // namespace nv
