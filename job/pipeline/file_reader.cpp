#include "job/pipeline/file_reader.h"

#include <algorithm>
#include <system_error>

#include "job/zip/zip_format.h"

namespace tolvane {

SkipReason unreadable_reason(SystemFailure failure) {
  const SkipKind kind = failure.cause == SystemCause::cloud_unavailable
                            ? SkipKind::cloud_not_fetched
                            : SkipKind::unreadable;
  return {kind, std::move(failure.text), failure.cause};
}

std::optional<SkipReason> open_listed(const SourceFolder& source, const ListedFile& file,
                                      std::size_t index, const ReadHooks& hooks, InputFile& in) {
  if (hooks.before_open) hooks.before_open(index);
  // Special files are never opened: opening a FIFO can block for ever and
  // opening a device can have effects of its own. What the listing saw as a
  // regular file is not examined again before opening: that call would
  // cost as much as the open itself, for each of many small files.
  if (!file.regular) {
    std::error_code ec;
    const fs::file_status st = fs::status(os_path(file.path()), ec);
    if (ec) {
      // The entry is there but leads nowhere: a link that points at nothing
      // did not vanish.
      if (system_cause(ec) == SystemCause::vanished && is_link_path(file.path()))
        return SkipReason{SkipKind::broken_link, {}};
      return SkipReason{SkipKind::unreadable, ec.message(), system_cause(ec)};
    }
    if (!fs::is_regular_file(st)) return SkipReason{SkipKind::not_regular, {}};
  }
  SystemFailure error;
  if (!in.open(source, file.native_path, file.as_listed(), error))
    return unreadable_reason(std::move(error));
  // Checked again on the open file: it may have been replaced meanwhile.
  if (!in.info().regular) return SkipReason{SkipKind::not_regular, {}};
  // The writer takes only names that fit; openable_unexamined sends longer
  // ones here, to be named.
  if (file.name.size() > zip::max_name_nbytes) return SkipReason{SkipKind::name_too_long, {}};
  return std::nullopt;
}

bool openable_unexamined(const ListedFile& file, std::size_t max_nbytes) {
  return file.regular && !file.link && !file.cloud_only && file.size_nbytes <= max_nbytes &&
         file.name.size() <= zip::max_name_nbytes;
}

bool open_unexamined(const SourceFolder& source, const ListedFile& file, std::size_t index,
                     const ReadHooks& hooks, InputFile& in) {
  if (hooks.before_open) hooks.before_open(index);
  SystemFailure ignored;  // open_listed opens it again and says why
  return in.open_unexamined(source, file.native_path, ignored);
}

bool FileReader::next_chunk(Bytes& chunk) {
  if (hooks_.before_read) hooks_.before_read(index_, total_nbytes_);
  // Read straight into the chunk's own buffer: it travels on as it is.
  chunk = Bytes(read_nbytes_);
  std::size_t got = 0;
  while (got < chunk.size()) {
    const std::size_t asked = chunk.size() - got;
    const std::int64_t n = read_some(chunk.data() + got, asked);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked && total_nbytes_ + got >= in_.info().size_nbytes) break;
  }
  total_nbytes_ += got;
  chunk.resize(got);
  // A file's short last chunk keeps only what it holds: it may wait in the
  // queue a while, counted by its size.
  if (got < read_nbytes_ / 2) chunk.shrink_to_fit();
  return true;
}

bool FileReader::read_whole(Bytes& out, std::size_t max_nbytes, std::uint64_t expected_nbytes) {
  // One byte more shows a file that has grown.
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected_nbytes, max_nbytes)) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got > max_nbytes) break;
      out.resize(std::min(max_nbytes + 1, got + read_nbytes_));
    }
    const std::size_t asked = std::min(read_nbytes_, out.size() - got);
    if (hooks_.before_read) hooks_.before_read(index_, got);
    const std::int64_t n = read_some(out.data() + got, asked);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked && got >= expected_nbytes) break;
  }
  out.resize(got);
  total_nbytes_ = got;
  return true;
}

std::int64_t FileReader::read_some(void* out, std::size_t out_nbytes_avail) {
  if (hooks_.read_fails) {
    if (std::optional<SystemFailure> failure = hooks_.read_fails(index_)) {
      error_ = std::move(*failure);
      return -1;
    }
  }
  return in_.read(out, out_nbytes_avail, error_);
}

bool FileReader::changed() const {
  const FileInfo& then = in_.info();
  if (total_nbytes_ != then.size_nbytes) return true;
  const std::optional<FileInfo> now = in_.info_now();
  return now && (now->size_nbytes != then.size_nbytes || now->mtime_ns != then.mtime_ns);
}

}  // namespace tolvane
