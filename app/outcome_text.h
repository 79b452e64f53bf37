// The texts that report a job's progress and its success: the status line and
// the question shown when the archive is ready.
//
// Pure functions, free of Qt, safe from any thread. Strings are UTF-8.
// Numbers are written without digit grouping and with "." as the decimal
// point whatever the user's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// How many names of files left out the question lists before "...".
inline constexpr std::size_t skipped_names_shown = 5;

// An archive's size in bytes as MB (bytes / 1048576), exact for any size
// below 2^53 bytes.
double mb_of(std::uint64_t archive_nbytes);

// mb with exactly one digit after ".", rounded to nearest on the exact double
// with ties to even: 1.25 -> "1.2", 1.0 -> "1.0", 0.049 -> "0.0".
std::string format_mb(double mb);

// "{i}/{total} ficheiros..."
std::string progress_text(std::size_t i, std::size_t total);

// What a successful job leaves to report.
struct DoneReport {
  std::string saida;                 // the archive's path, as shown
  std::size_t total = 0;             // files listed
  double mb = 0.0;                   // the archive's size in MB
  std::vector<std::string> skipped;  // names (relative to the source) of the
                                     // listed files that were not added
};

// Files really in the archive: total less the skipped ones (never below 0).
std::size_t added_count(const DoneReport& report);

// "Concluido: {total} ficheiros - {mb} MB", or, when files were left out,
// "Concluido: {added} de {total} ficheiros - {mb} MB".
std::string done_status_text(const DoneReport& report);

// The six-line question "ZIP criado com sucesso!" ... "Abrir a pasta?". When
// files were left out, its count line gives the files added and is followed by
// an empty line, "Nao foi possivel incluir {k} ficheiros:" and up to
// skipped_names_shown names, one a line, then "..." if there are more.
std::string done_question_text(const DoneReport& report);

}  // namespace tolvane
