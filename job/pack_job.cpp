#include "job/pack_job.h"

#include <zlib.h>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <variant>

#include "job/archive/archive_check.h"
#include "job/archive/archive_file.h"
#include "job/listing/listing.h"
#include "job/os/platform.h"
#include "job/pack_seams.h"
#include "job/pipeline/pipeline.h"
#include "job/progress_meter.h"
#include "job/zip/zip_writer.h"

namespace tolvane {
namespace {

// Writes the pipeline's items into the archive, file by file in list order,
// telling the meter of each chunk's bytes: it sees every item in order.
class Consumer {
 public:
  Consumer(ZipWriter& writer, Pipeline& pipeline, ProgressMeter& meter)
      : writer_(writer), pipeline_(pipeline), meter_(meter) {}

  // Takes file `file`'s items. Returns nothing when the file is in the
  // archive (`changed` then says whether it changed while it was read), or
  // the reason it could not be added (the archive is then as it was
  // before). Failures of the archive file itself throw.
  std::optional<SkipReason> add(std::size_t index, const ListedFile& file,
                                std::uint64_t& input_nbytes, bool& changed) {
    auto item = next_of(index);
    if (item->kind == PipelineItem::Kind::failed) return std::move(item->reason);
    const FileInfo info = item->info;
    writer_.begin_entry({file.name,
                         info.mtime_unix,
                         info.unix_mode,
                         info.size_nbytes,
                         item->stored,
                         {info.mtime_ticks, info.atime_ticks, info.btime_ticks}});
    std::uint32_t crc = 0;
    std::uint64_t usize = 0;
    for (;; item = next_of(index)) {
      if (item->kind == PipelineItem::Kind::failed) {
        writer_.abort_entry();
        return std::move(item->reason);
      }
      writer_.append_compressed(item->compressed.data(), item->compressed.size(),
                                item->input_nbytes);
      // A file of one item, the most common, has its CRC-32 as it is.
      crc = usize == 0 ? item->crc32
                       : static_cast<std::uint32_t>(crc32_combine(
                             crc, item->crc32, static_cast<z_off_t>(item->input_nbytes)));
      usize += item->input_nbytes;
      meter_.file_read(item->input_nbytes, file.size_nbytes);
      if (item->last) {
        changed = item->changed_while_read;
        break;
      }
    }
    if (!writer_.finish_entry(crc, usize)) return SkipReason{SkipKind::grew_past_4gib, {}};
    input_nbytes += usize;
    return std::nullopt;
  }

 private:
  // The next item, which must belong to file `index`: one file's bytes
  // under another's name would be a silent, lasting corruption.
  PipelineItem* next_of(std::size_t index) {
    PipelineItem* item = pipeline_.next();
    if (item->file_index != index) throw std::logic_error("pipeline: items out of order");
    return item;
  }

  ZipWriter& writer_;
  Pipeline& pipeline_;
  ProgressMeter& meter_;
};

// The listing, under way on its own thread while the job writes the files
// it has listed so far, and counts them for the meter as it goes.
struct LiveListing {
  LiveListing(const PackRequest& req, const PackSeams& seams, const OwnFiles& own,
              ProgressMeter& meter)
      : feed([&meter](std::size_t files, std::uint64_t nbytes, bool ended) {
          meter.listed(files, nbytes, ended);
        }),
        thread(req.origem, req.subpastas, req.stop, seams.readers, seams.listing_hooks, &own,
               feed) {}

  FileFeed feed;
  ListingThread thread;  // after the feed: stopped and joined before it goes
};

// The reads of files only in the cloud, told to the meter with their names
// as listed (a file being read is not let go of yet).
class CloudProgress final : public CloudReads {
 public:
  CloudProgress(const FileFeed& files, ProgressMeter& meter) : files_(files), meter_(meter) {}
  void waiting(std::size_t index) override {
    meter_.cloud_wait_starts(index, files_.listed_name(index));
  }
  void waited(std::size_t index, bool fetched) override { meter_.cloud_wait_ends(index, fetched); }

 private:
  const FileFeed& files_;
  ProgressMeter& meter_;
};

// Written files are let go of in steps of this many (one lock each), and
// the memory freed returned in steps of this many (a walk of the heap).
constexpr std::size_t let_go_every_files = 1024;
constexpr std::size_t return_memory_every_files = 16 * 1024;

struct Empty {};
using Outcome = std::variant<Empty, JobFailure, PackResult>;

void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Stopped{};
}

// The outcome of a listing that ended with no file: the source folder's
// failure or a stop thrown, else an empty folder, or a failure when a
// folder was left out (with nothing else listed, no file of the source
// could be read).
Outcome nothing_listed(FileFeed& files, const std::stop_token& stop) {
  files.throw_if_failed();
  throw_if_stopped(stop);
  return files.take_skipped_folders().empty()
             ? Outcome{Empty{}}
             : Outcome{JobFailure{FailureKind::no_file_readable, {}}};
}

// Holds the writer to the largest file the destination's file system holds.
void limit_to_destination(ZipWriter& writer, const PackRequest& req, const PackSeams& seams) {
  const FileSystemKind kind =
      seams.destination_kind ? *seams.destination_kind : file_system_kind(req.saida.parent_path());
  if (kind == FileSystemKind::fat) writer.set_size_limit(seams.fat_largest_file_nbytes);
}

// The archive's file could not be created in the destination: the one step
// of the job that a folder's protection (or its permissions) stops, told
// apart so that the caller can say what to do about it.
struct NotCreated {
  PlatformError error;
};

TempArchive create_archive(const fs::path& saida, OwnFiles& own, bool named) {
  try {
    return TempArchive(saida, &own, named);
  } catch (const PlatformError& e) {
    throw NotCreated{e};
  }
}

JobFailure system_failure_of(const PlatformError& e, FailureStep step) {
  JobFailure failure{FailureKind::system, e.what()};
  failure.step = step;
  failure.system_code = e.code();
  if (e.code() != 0) failure.cause = system_cause(e.code());
  return failure;
}

// Counts file `index` of the list in `result`: added (with its notices,
// and as fetched from the cloud where it was only there, `added_nbytes`
// its bytes), or left out with `reason`.
void count_file(const FileFeed& files, std::size_t index, std::optional<SkipReason> reason,
                bool changed, std::uint64_t added_nbytes, PackResult& result) {
  if (reason) {
    result.skipped.push_back({files.listed_name(index), std::move(*reason)});
    return;
  }
  ++result.added;
  const ListedFile& file = files[index];
  // listed_name gives the entry's own name back when it was kept.
  const std::string& listed = files.listed_name(index);
  if (&listed != &file.name) result.noticed.push_back({listed, NoticeKind::renamed, file.name});
  if (changed) result.noticed.push_back({listed, NoticeKind::changed_while_read, file.name});
  if (file.cloud_only) {
    ++result.cloud_files_fetched;
    result.cloud_fetched_nbytes += added_nbytes;
  }
}

// Writes every file the listing hands over, as it hands them over, into
// the archive, and counts each in `result`.
void write_files(FileFeed& files, ZipWriter& writer, const PackRequest& req, const PackSeams& seams,
                 ProgressMeter& meter, PackResult& result) {
  CloudProgress cloud(files, meter);
  ReadHooks hooks = seams.hooks;
  hooks.cloud = &cloud;
  Pipeline pipeline(files, seams.threads, req.stop, std::move(hooks), seams.whole_file_max_nbytes,
                    seams.readers);
  Consumer consumer(writer, pipeline, meter);
  for (std::size_t i = 0; files.wait_for(i); ++i) {
    const ListedFile& file = files[i];
    bool changed = false;
    const std::uint64_t input_before_nbytes = result.input_nbytes;
    auto reason = consumer.add(i, file, result.input_nbytes, changed);
    count_file(files, i, std::move(reason), changed, result.input_nbytes - input_before_nbytes,
               result);
    meter.file_done(file.size_nbytes);
    // The list keeps only the files still to come: its memory follows how
    // far the listing runs ahead, whatever the size of the tree. What it
    // frees goes back to the system, or the directory's growth would add
    // to the peak rather than take its place.
    if ((i + 1) % let_go_every_files == 0) {
      files.let_go_before(i + 1);
      if ((i + 1) % return_memory_every_files == 0) return_freed_memory();
    }
  }
}

// Reads the sealed archive back and compares it with what was written;
// the failure to report when they differ.
std::optional<JobFailure> check_written(TempArchive& archive, const ZipWriter& writer,
                                        const PackRequest& req, const PackSeams& seams,
                                        ProgressMeter& meter) {
  meter.check_starts(writer.entry_count(), writer.directory().uncompressed_nbytes());
  const auto checked = [&meter](std::size_t entries, std::uint64_t nbytes) {
    meter.checked(entries, nbytes);
  };
  if (auto bad = check_archive(archive.read_back(), writer.directory(), writer.parted(),
                               seams.threads, req.stop, checked))
    return JobFailure{FailureKind::archive_mismatch, {}, std::move(bad->entry_name)};
  return std::nullopt;
}

Outcome pack(const PackRequest& req, const PackSeams& seams, ProgressMeter& meter) {
  // Where the job will make its files, known before the listing starts.
  const fs::path destination = req.saida.parent_path();
  OwnFiles own(path_id(destination), folder_as_listed(req.origem, destination));
  auto listing = std::make_unique<LiveListing>(req, seams, own, meter);
  FileFeed& files = listing->feed;
  if (!files.wait_for(0)) return nothing_listed(files, req.stop);

  PackResult result;
  TempArchive archive = create_archive(req.saida, own, seams.named_temp_archive);
  archive.file().set_write_hook(seams.write_hook);
  ZipWriter writer(archive.file());
  limit_to_destination(writer, req, seams);
  write_files(files, writer, req, seams, meter, result);
  // A listing cut short by a stop is not the whole folder.
  throw_if_stopped(req.stop);
  files.throw_if_failed();
  result.total = files.listed();
  result.skipped_folders = files.take_skipped_folders();
  // The listing's thread and what is left of its list go before the
  // archive is finished and read back.
  listing.reset();
  if (result.added == 0) return JobFailure{FailureKind::no_file_readable, {}};

  writer.finish_archive();
  throw_if_stopped(req.stop);  // syncing a large archive can take seconds
  archive.seal();
  if (seams.verify) {
    if (auto failure = check_written(archive, writer, req, seams, meter)) return *failure;
    result.verified_entries = writer.entry_count();
  }
  // The last look at a stop request. Past it the archive is published, and
  // a request that comes now is too late: the job goes on to its success.
  throw_if_stopped(req.stop);
  // Nothing after the archive has its name can turn the success into a
  // failure: its size is the writer's own count, which the read-back has
  // just found in the file.
  result.archive_nbytes = writer.size_nbytes();
  result.saida = archive.publish();
  meter.finish();
  return result;
}

// The whole job, on the thread that run_pack_job starts for it.
void run_job(const PackRequest& request, JobSink& sink) {
  static const PackSeams as_users_run_it;
  const PackSeams& seams = request.seams != nullptr ? *request.seams : as_users_run_it;
  ProgressMeter meter(sink, seams.progress_interval, ProgressMeter::Clock::now(), seams.verify);
  std::optional<IdsReportedAsZero> ids_unknown;
  if (seams.ids_reported_as_zero) ids_unknown.emplace();
  Outcome outcome;
  try {
    outcome = pack(request, seams, meter);
  } catch (const Stopped&) {
    // Unwinding has removed the temporary archive: nothing is left.
    sink.cancelled();
    return;
  } catch (const PastDestinationLimit& e) {
    // Unwinding has removed the temporary archive, as for a stop.
    outcome = JobFailure{FailureKind::destination_limit, {}, {}, e.limit_nbytes};
  } catch (const NotCreated& e) {
    outcome = system_failure_of(e.error, FailureStep::creating_archive);
  } catch (const PlatformError& e) {
    outcome = system_failure_of(e, FailureStep::other);
  } catch (const std::filesystem::filesystem_error& e) {
    outcome = JobFailure{FailureKind::system, e.path1().empty()
                                                  ? e.code().message()
                                                  : describe_error(e.code().message(), e.path1())};
  } catch (const std::exception& e) {
    outcome = JobFailure{FailureKind::internal, e.what()};
  }
  if (std::holds_alternative<Empty>(outcome))
    sink.empty();
  else if (auto* failure = std::get_if<JobFailure>(&outcome))
    sink.failure(*failure);
  else
    sink.success(std::get<PackResult>(outcome));
}

}  // namespace

void run_pack_job(const PackRequest& request, JobSink& sink) {
  // The job's own thread, lowered for its life: it writes the archive and
  // checks a share of it, and the threads it starts are lowered too. The
  // caller's thread (the window's worker, a tool's main thread) waits with
  // its priority untouched, since an unprivileged thread could not raise
  // it again on Linux.
  try {
    std::thread job([&request, &sink] {
      lower_thread_priority();
      run_job(request, sink);
    });
    job.join();
  } catch (const std::system_error& e) {  // no thread to be had
    sink.failure(JobFailure{FailureKind::system, e.code().message()});
  }
}

}  // namespace tolvane
