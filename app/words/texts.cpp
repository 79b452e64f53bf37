/*
 * Turns numbers and the engine's results into the Portuguese lines shown to the user. Small
 * formatters for sizes, counts and times are combined into longer texts: a finished job is first
 * reduced to a DoneReport, from which both the status line and the closing question are made, so
 * that the two agree on the counts. A failure's reason is worded on its own, and the error message
 * puts a heading before it. Nothing is kept between calls.
 */
#include "app/words/texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace texts {

double mb_of(std::uint64_t archive_nbytes) {
  return static_cast<double>(archive_nbytes) / 1048576.0;
}

std::string format_mb(double mb) {
  // to_chars with a precision is correctly rounded on the exact binary value
  // and never looks at the locale; streams and printf may do either wrong.
  std::array<char, 64> buf{};
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), mb, std::chars_format::fixed, 1);
  if (ec != std::errc{}) return "?";  // only for absurd sizes (> 1e60 MB)
  return std::string(buf.data(), end);
}

std::string progress(std::size_t i, std::size_t total) {
  return std::to_string(i) + "/" + std::to_string(total) + " ficheiros...";
}

std::string counting(std::optional<std::size_t> found) {
  const std::string head = "a contar ficheiros...";
  return found ? head + " " + std::to_string(*found) + " encontrados" : head;
}

std::string counting_status(std::size_t found) {
  std::string line = counting(found);
  // Replacing the first character is enough because the text always starts with a plain ASCII "a".
  line[0] = 'A';
  return line;
}

// NaN is replaced before the clamp, since comparisons with it are false and clamp would hand it
// back, leaving the integer conversions below without a defined result. Minutes and tens of
// minutes are rounded before their unit is chosen, so a time that rounds up to the next unit is
// written in that unit.
std::string time_left(double seconds) {
  // Anything odd (not a number, no end in sight) reads as a long time.
  seconds = std::clamp(std::isnan(seconds) ? 1e7 : seconds, 0.0, 1e7);
  const std::string about = "cerca de ";
  if (seconds <= 55.0) {
    // Rounded up to a step: 41 s gives 9 fives, "45 s", and 0 s is lifted to one, "5 s".
    const int fives = std::max(1, static_cast<int>(std::ceil(seconds / 5.0)));
    return about + std::to_string(5 * fives) + " s";
  }
  // 56 s already reads "1 min"; 3570 s rounds to 60 minutes, so it goes on to the tens below and
  // reads "1 h".
  const long long minutes = std::llround(seconds / 60.0);
  if (minutes < 60) return about + std::to_string(std::max(1LL, minutes)) + " min";
  const long long tens = std::llround(seconds / 600.0);  // tens of minutes
  // 4500 s is 7.5 tens, rounded to 8: 1 h and 2 tens over, "1 h 20 min". 35700 s rounds to 60 tens
  // and leaves for the last line as "10 h".
  if (tens < 60) {
    // Appended piece by piece: see numbered_name (job/names/archive_name.cpp).
    std::string text = about + std::to_string(tens / 6) + " h";
    if (tens % 6 != 0) text.append(" ").append(std::to_string((tens % 6) * 10)).append(" min");
    return text;
  }
  return about + std::to_string(std::llround(seconds / 3600.0)) + " h";
}

std::string with_time_left(const std::string& count, const std::string& left) {
  return left.empty() ? count : count + " (" + left + ")";
}

DoneReport done_report(const std::string& saida, const tolvane::PackResult& result) {
  // The values are matched by position, so they must follow the order of DoneReport's fields. The
  // list of names starts empty and is filled below; folders are carried over only as a number.
  DoneReport report{saida, result.total, mb_of(result.archive_nbytes),
                    {},    result.added, result.skipped_folders.size()};
  report.skipped.reserve(result.skipped.size());
  for (const tolvane::SkippedFile& file : result.skipped) report.skipped.push_back(file.name);
  return report;
}

std::size_t added_count(const DoneReport& report) {
  if (report.added) return *report.added;
  // The counts are unsigned: without the comparison, 3 listed and 5 skipped would wrap to a huge
  // number instead of giving 0.
  return report.skipped.size() >= report.total ? 0 : report.total - report.skipped.size();
}

std::string files_count(std::size_t added, std::size_t total) {
  std::string count = std::to_string(total);
  if (added != total) count = std::to_string(added) + " de " + count;
  return count + " ficheiros";
}

std::string folders_left_out(std::size_t n) {
  return n == 1 ? std::string("Ficou de fora 1 pasta.")
                : "Ficaram de fora " + std::to_string(n) + " pastas.";
}

std::string done_status(const DoneReport& report) {
  return "Concluido: " + files_count(added_count(report), report.total) + " - " +
         format_mb(report.mb) + " MB";
}

std::string done_question(const DoneReport& report, std::size_t names_shown) {
  std::string text = "ZIP criado com sucesso!\n\n" + report.saida + "\n(" +
                     std::to_string(added_count(report)) + " ficheiros, " + format_mb(report.mb) +
                     " MB)\n";
  if (!report.skipped.empty() || report.skipped_folders != 0) text += "\n";
  if (!report.skipped.empty()) {
    text += "Nao foi possivel incluir " + std::to_string(report.skipped.size()) + " ficheiros:\n";
    std::size_t listed = 0;
    for (const std::string& name : report.skipped) {
      // Tested before a name is added, so "..." appears only when another name follows: with a
      // limit of five, five skipped files are all listed, and six give five names and "...".
      if (listed == names_shown) {
        text += "...\n";
        break;
      }
      text += name + "\n";
      ++listed;
    }
  }
  if (report.skipped_folders != 0) text += folders_left_out(report.skipped_folders) + "\n";
  return text + "\nAbrir a pasta?";
}

std::string failure_message(const tolvane::JobFailure& failure, bool folder_protection_on) {
  return "Erro ao criar o ZIP:\n" + failure_reason(failure, folder_protection_on);
}

// Judges the failure alone; whether the protection is switched on is for the caller to check, as
// failure_reason does.
bool blocked_by_protection(const tolvane::JobFailure& failure) {
  return failure.kind == tolvane::FailureKind::system &&
         failure.step == tolvane::FailureStep::creating_archive &&
         (failure.cause == tolvane::SystemCause::no_permission ||
          failure.cause == tolvane::SystemCause::vanished);
}

namespace {

// The largest file a destination holds as a person says it: a FAT file
// system's 4 GiB less a byte is "4 GB"; below a gigabyte, in MB.
std::string limit_text(std::uint64_t limit_nbytes) {
  // The limit is the largest size that fits, so one more byte gives the round figure: 4294967295
  // becomes 4294967296, and the shift by 30 leaves 4. The shifts drop any remainder.
  const std::uint64_t nbytes = limit_nbytes + 1;
  return nbytes >= (1u << 30) ? std::to_string(nbytes >> 30) + " GB"
                              : std::to_string(nbytes >> 20) + " MB";
}

}  // namespace

std::string failure_reason(const tolvane::JobFailure& failure, bool folder_protection_on) {
  std::string why;
  // There is no default, so a kind without a case here would leave the reason empty.
  switch (failure.kind) {
    case tolvane::FailureKind::no_file_readable:
      why = "Nenhum ficheiro pode ser lido.";
      break;
    case tolvane::FailureKind::system:
    case tolvane::FailureKind::internal:
      why = failure.system_text;
      break;
    case tolvane::FailureKind::archive_mismatch:
      why = failure.entry_name.empty()
                ? "O arquivo escrito nao tem um indice valido."
                : "O arquivo escrito nao corresponde ao ficheiro lido: " + failure.entry_name;
      break;
    case tolvane::FailureKind::destination_limit:
      // The disk is not full: its file system cannot hold a file this
      // large, and the way out is another destination or another format.
      why = "O destino e uma pen ou disco em FAT32, que nao guarda ficheiros de " +
            limit_text(failure.limit_nbytes) +
            " ou mais, e este ZIP seria maior. Escolha outro destino, ou formate a pen em exFAT "
            "ou NTFS (formatar apaga tudo o que ela tem).";
      break;
  }
  if (folder_protection_on && blocked_by_protection(failure))
    why += std::string("\n\n") + folder_protection;
  return why;
}

}  // namespace texts
