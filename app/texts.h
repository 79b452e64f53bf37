// Every text the window shows, in one place: the fixed ones, those that carry
// numbers, and the words for what the engine reports (reasons.h).
//
// European Portuguese written without accents. Strings are UTF-8. Numbers
// are written without digit grouping and with "." as the decimal point,
// whatever the user's locale. Pure, free of Qt, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "job/reasons.h"

namespace texts {

inline constexpr const char* title = "Tolvane Pack";
inline constexpr const char* subtitle = "Junte uma pasta inteira num unico .zip datado";
inline constexpr const char* caption_origem = "Pasta a arquivar";
inline constexpr const char* caption_destino = "Guardar o .zip em";
inline constexpr const char* browse = "Procurar";
inline constexpr const char* subpastas = "Incluir subpastas";
inline constexpr const char* start_idle = "Criar ZIP";
inline constexpr const char* start_busy = "A criar...";
inline constexpr const char* footer = "Precisa de backup automatico e seguro na cloud?";

inline constexpr const char* choose_origem = "Escolha a pasta a arquivar";
inline constexpr const char* choose_destino = "Escolha onde guardar o .zip";

inline constexpr const char* bad_origem = "Escolha uma pasta valida para arquivar.";
inline constexpr const char* bad_destino = "A pasta de destino nao existe.";
inline constexpr const char* empty_folder = "A pasta nao tem ficheiros.";
inline constexpr const char* cancel = "Cancelar";
inline constexpr const char* cancelled = "Cancelado: nenhum arquivo foi criado.";
inline constexpr const char* answer_yes = "Sim";
inline constexpr const char* answer_no = "Nao";

// Names read out by screen readers where the visible text is not enough.
inline constexpr const char* a11y_browse_origem = "Procurar pasta a arquivar";
inline constexpr const char* a11y_browse_destino = "Procurar onde guardar o .zip";
inline constexpr const char* a11y_progress = "Progresso";
inline constexpr const char* a11y_cancel = "Cancelar a criacao do ZIP";

// ---- numbers as the texts write them

// An archive's size in bytes as MB (bytes / 1048576), exact for any size
// below 2^53 bytes.
double mb_of(std::uint64_t archive_nbytes);

// mb with exactly one digit after ".", rounded to nearest on the exact double
// with ties to even: 1.25 -> "1.2", 1.0 -> "1.0", 0.049 -> "0.0".
std::string format_mb(double mb);

// ---- texts with numbers

// "{i}/{total} ficheiros..."
std::string progress(std::size_t i, std::size_t total);

// The time a job has left, roughly, as the status shows it after the count:
// "cerca de 40 s" (in steps of 5 s, at least 5), "cerca de 2 min" (from a
// minute, to the nearest minute), "cerca de 1 h 20 min" (from an hour, to
// the nearest 10 minutes), "cerca de 12 h" (from 10 hours, to the hour).
std::string time_left(double seconds);

// "{count} ({left})", e.g. "120/4000 ficheiros... (cerca de 2 min)"; the
// count alone when there is no time left to show.
std::string with_time_left(const std::string& count, const std::string& left);

// How many names of files left out the question lists before "...".
inline constexpr std::size_t skipped_names_shown = 5;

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
std::string done_status(const DoneReport& report);

// The six-line question "ZIP criado com sucesso!" ... "Abrir a pasta?". When
// files were left out, its count line gives the files added and is followed by
// an empty line, "Nao foi possivel incluir {k} ficheiros:" and up to
// skipped_names_shown names, one a line, then "..." if there are more.
std::string done_question(const DoneReport& report);

// ---- the engine's reports in words

// The error dialog's two lines: "Erro ao criar o ZIP:" and why, which is the
// platform's own text where there is one.
std::string failure_message(const tolvane::JobFailure& failure);

}  // namespace texts
