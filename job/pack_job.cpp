#include "job/pack_job.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>
#include <zlib.h>

#include "job/archive_file.h"
#include "job/deflate.h"
#include "job/listing.h"
#include "job/platform.h"
#include "job/zip_writer.h"

namespace tolvane {
namespace {

constexpr std::size_t kReadNbytes = 256 * 1024;

// Thrown out of the loop when the caller asked the job to stop.
struct Stopped {};

// Compresses one file into the archive. Returns nothing when the file is
// in the archive, or the reason it could not be added (the archive is then
// as it was before). Failures of the archive file itself throw.
class FileAdder {
 public:
  FileAdder(ZipWriter& writer, std::stop_token stop) : writer_(writer), stop_(stop) {}

  std::optional<std::string> add(const ListedFile& file, std::uint64_t& input_nbytes) {
    // Special files are never opened: opening a FIFO can block for ever and
    // opening a device can have effects of its own.
    std::error_code ec;
    const fs::file_status st = fs::status(file.path, ec);
    if (ec) return ec.message();
    if (!fs::is_regular_file(st)) return "nao e um ficheiro normal";

    InputFile in;
    std::string error;
    if (!in.open(file.path, error)) return error;
    // Checked again on the open file: it may have been replaced meanwhile.
    if (!in.info().regular) return "nao e um ficheiro normal";
    if (file.name.size() > ZipWriter::max_name_nbytes)
      return "nome demasiado longo para o formato ZIP";

    writer_.begin_entry({file.name, in.info().mtime_unix, in.info().unix_mode,
                         in.info().size_nbytes});
    auto reason = copy(in);
    if (reason) {
      writer_.abort_entry();
      return reason;
    }
    input_nbytes += usize_;
    return std::nullopt;
  }

 private:
  // Reads the file once, start to end, compressing as it goes.
  std::optional<std::string> copy(InputFile& in) {
    deflater_.reset();
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    usize_ = 0;
    std::string error;
    const auto emit = [this](const std::uint8_t* d, std::size_t n) {
      writer_.append_compressed(d, n);
    };
    for (;;) {
      if (stop_.stop_requested()) {
        writer_.abort_entry();
        throw Stopped{};
      }
      const std::int64_t n = in.read(buffer_.data(), buffer_.size(), error);
      if (n < 0) return error;
      const auto got = static_cast<std::size_t>(n);
      crc = static_cast<std::uint32_t>(crc32_z(crc, buffer_.data(), got));
      usize_ += got;
      deflater_.feed(buffer_.data(), got, got == 0, emit);
      if (got == 0) break;
    }
    // A file cut short while it was read is not the file the user has.
    if (usize_ < in.info().size_nbytes) return "o ficheiro encolheu durante a leitura";
    if (!writer_.finish_entry(crc, usize_))
      return "o ficheiro cresceu para la de 4 GiB durante a leitura";
    return std::nullopt;
  }

  ZipWriter& writer_;
  std::stop_token stop_;
  Deflater deflater_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kReadNbytes);
  std::uint64_t usize_ = 0;
};

struct Empty {};
struct Failure {
  std::string text;
};
using Outcome = std::variant<Empty, Failure, PackResult>;

bool reports_progress(std::size_t i, std::size_t total) { return i % 5 == 0 || i == total; }

Outcome pack(const PackRequest& req, JobSink& sink) {
  const std::vector<ListedFile> files = list_files(req.origem, req.subpastas);
  if (req.stop.stop_requested()) throw Stopped{};
  if (files.empty()) return Empty{};

  PackResult result;
  result.total = files.size();
  sink.progress_setup(result.total);

  TempArchive archive(req.saida);
  ZipWriter writer(archive.file());
  FileAdder adder(writer, req.stop);
  for (std::size_t i = 1; i <= files.size(); ++i) {
    const ListedFile& file = files[i - 1];
    if (auto reason = adder.add(file, result.input_nbytes))
      result.skipped.push_back({file.name, std::move(*reason)});
    else
      ++result.added;
    if (reports_progress(i, result.total)) sink.progress(i, result.total);
  }
  if (result.added == 0) return Failure{no_file_readable_text};

  writer.finish_archive();
  result.saida = archive.publish();
  result.archive_nbytes = fs::file_size(result.saida);  // throws filesystem_error
  return result;
}

}  // namespace

void run_pack_job(const PackRequest& request, JobSink& sink) {
  Outcome outcome;
  try {
    outcome = pack(request, sink);
  } catch (const Stopped&) {
    return;  // the temporary archive is gone; the caller wants no report
  } catch (const std::filesystem::filesystem_error& e) {
    outcome = Failure{e.path1().empty() ? e.code().message()
                                        : describe_error(e.code().message(), e.path1())};
  } catch (const std::exception& e) {
    outcome = Failure{e.what()};
  }
  if (std::holds_alternative<Empty>(outcome))
    sink.empty();
  else if (auto* failure = std::get_if<Failure>(&outcome))
    sink.failure(failure->text);
  else
    sink.success(std::get<PackResult>(outcome));
}

}  // namespace tolvane
