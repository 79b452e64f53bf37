// Every text the window shows, in one place: the fixed ones, those that carry
// numbers, and the words for what the engine reports (reasons.h).
//
// European Portuguese written without accents. Strings are UTF-8. Numbers
// are written without digit grouping and with "." as the decimal point,
// whatever the user's locale. Pure, free of Qt, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/reports/job_reports.h"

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
// Why the computer is kept awake, where the system shows it (the desktop's
// list of what holds off sleep; Windows' `powercfg /requests`).
inline constexpr const char* keep_awake_reason = "A criar um arquivo ZIP";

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

// While the listing goes on: "a contar ficheiros... {found} encontrados",
// or "a contar ficheiros..." before the first are found (within a queue's
// line); counting_status is the status line of a job alone, "A contar
// ficheiros... {found} encontrados".
std::string counting(std::optional<std::size_t> found);
std::string counting_status(std::size_t found);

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
  // The engine's count of entries; when absent, total less the skipped.
  std::optional<std::size_t> added = std::nullopt;
  std::size_t skipped_folders = 0;  // folders left out, with all they hold
};

// The report of a finished job as the engine gives it, its path as shown.
DoneReport done_report(const std::string& saida, const tolvane::PackResult& result);

// Files really in the archive: the engine's count, or total less the skipped
// ones (never below 0).
std::size_t added_count(const DoneReport& report);

// "{added} ficheiros", or "{added} de {total} ficheiros" when they differ.
std::string files_count(std::size_t added, std::size_t total);

// "Ficaram de fora {n} pastas.", or "Ficou de fora 1 pasta."
std::string folders_left_out(std::size_t n);

// "Concluido: {total} ficheiros - {mb} MB", or, when files were left out,
// "Concluido: {added} de {total} ficheiros - {mb} MB".
std::string done_status(const DoneReport& report);

// The six-line question "ZIP criado com sucesso!" ... "Abrir a pasta?". When
// files were left out, its count line gives the files added and is followed by
// an empty line, "Nao foi possivel incluir {k} ficheiros:" and up to
// skipped_names_shown names, one a line, then "..." if there are more. When
// folders were left out, a line says how many ("Ficaram de fora 2 pastas."),
// so that the success is not read as "everything is in it". `names_shown`:
// how many names it lists at most, fewer where the screen is small (with
// none, "..." alone follows the count).
std::string done_question(const DoneReport& report, std::size_t names_shown = skipped_names_shown);

// While the job waits for a file whose bytes are only in the cloud: "A
// transferir da nuvem: {name}" (the file's own name, shortened with "..."
// past 28 characters), then " - {n} ja transferidos" (" - 1 ja
// transferido") once some were fetched.
std::string cloud_fetching(const std::string& listed_name, std::size_t fetched);

// ---- the whole list, for a dialog's details

// Why a file or folder was left out, in a few plain words: "sem permissao",
// "em uso por outro programa", "desapareceu", "ligacao nao seguida",
// "repeticao de uma pasta acima", ...; the platform's own text where no
// plainer word fits; for a file in the cloud that could not be fetched,
// "so esta na nuvem e nao foi possivel transferi-lo: " and the platform's
// text.
std::string skip_reason(const tolvane::SkipReason& reason);

// What to know of a file that is in the archive: "guardado como <name>",
// "alterado durante a leitura".
std::string notice_text(const tolvane::NoticedFile& file);

// Every folder and file left out and every file stored with something to
// say, one a line as "<name> - <reason>" (folders with a trailing "/"),
// under a heading per kind, in the engine's order; then, when files were
// fetched from the cloud, "Transferidos da nuvem: {n} ficheiros, {mb} MB."
// Empty when there is nothing to say.
std::string done_details(const tolvane::PackResult& result);

// ---- several folders packed one after another

// How a folder of a queue ended.
enum class QueueOutcomeKind {
  archived,     // its archive was made (result)
  empty,        // it holds no file: nothing made
  failed,       // why: the reason, one line or the platform's text
  cancelled,    // stopped by the user while it ran
  not_started,  // still waiting when the user cancelled
};

struct QueueOutcome {
  std::string folder;  // the folder as it was given (UTF-8)
  QueueOutcomeKind kind = QueueOutcomeKind::archived;
  std::string saida;             // archived: the archive's path, as shown
  tolvane::PackResult result{};  // archived: the engine's report
  std::string why{};             // failed
};

// The status line while a queue runs: the folder's name before the count,
// and how many wait after it, with the time left where there is one:
// "Docs: 120/4000 ficheiros... (cerca de 2 min; mais 2 pastas em espera)".
// A long folder name is shortened with "...".
std::string queue_progress(const std::string& folder, const std::string& count,
                           const std::string& left, std::size_t waiting);

// The status line once the queue is done: "Concluido: 2 de 3 pastas
// arquivadas - 12.3 MB", or "Cancelado: ..." when the user stopped it.
std::string summary_status(const std::vector<QueueOutcome>& outcomes);

// How many archives, and how many folders without one, the summary's
// question lists at most: a long queue's dialog stays short enough to read
// and to fit a laptop's screen, with the whole lists in its details.
inline constexpr std::size_t summary_lines_shown = 10;

// The one dialog at the end of a queue: how many archives, their names and
// sizes (with "Guardados em" the folder that holds them, or by their paths when they lie in
// several), the folders that gave none and why, how much was left out, and
// "Abrir a pasta?" when there is an archive to show. Each of the two lists
// shows at most `lines_shown` lines; a longer one ends with "... e mais {k}
// (lista completa nos detalhes)".
std::string summary_question(const std::vector<QueueOutcome>& outcomes,
                             std::size_t lines_shown = summary_lines_shown);

// The summary's details: each list the question cuts short, whole, under its
// heading ("Arquivos criados:", "Sem arquivo:"), then every archive's
// details (done_details) under its name; empty when there is nothing to say.
std::string summary_details(const std::vector<QueueOutcome>& outcomes,
                            std::size_t lines_shown = summary_lines_shown);

// The question when the window is closed while folders wait their turn:
// "1 pasta ainda espera a sua vez e nao sera arquivada se fechar agora." or
// "{n} pastas ainda esperam a sua vez e nao serao arquivadas se fechar
// agora.", an empty line, and "Fechar mesmo assim?".
std::string close_with_waiting(std::size_t waiting);

// The question when the window is closed while a queue has outcomes the
// user has not seen yet (its summary comes only at its end): what became of
// the folders so far, "Arquivos criados ate agora: 1 de 2 pastas." and
// those without an archive as the summary names them ("Sem arquivo:", then
// "<name> - <why>" for up to skipped_names_shown of them, then "..."); an
// empty line; "A pasta Beta esta a ser arquivada e sera interrompida se
// fechar agora." when `running` names the folder whose job runs; "1 pasta
// ainda espera a sua vez e nao sera arquivada." (or "{n} pastas ainda
// esperam ...") when folders wait; an empty line, and "Fechar mesmo
// assim?".
std::string close_with_outcomes(const std::vector<QueueOutcome>& outcomes,
                                const std::string& running, std::size_t waiting);

// The last part of a folder's path, as a queue names it ("Docs" for
// "/home/u/Docs/"); the path itself when it has no last part ("/").
std::string folder_name(const std::string& folder);

// ---- the engine's reports in words

// The error dialog's two lines: "Erro ao criar o ZIP:" and why, which is the
// platform's own text where there is one. With `folder_protection_on`
// (Windows Security's ransomware protection blocks, as the system's
// setting says), a failure that it may have caused (blocked_by_protection)
// is followed by an empty line and folder_protection.
std::string failure_message(const tolvane::JobFailure& failure, bool folder_protection_on = false);

// The second of those lines alone, with the same words after it.
std::string failure_reason(const tolvane::JobFailure& failure, bool folder_protection_on = false);

// Whether Windows Security's ransomware protection, where it is on, may be
// what stopped the job: the archive's file could not be created in the
// destination for lack of access, or "not found" (what the protection
// reports to some programs).
bool blocked_by_protection(const tolvane::JobFailure& failure);

// What to do when that protection may be blocking the program.
inline constexpr const char* folder_protection =
    "A protecao contra ransomware do Windows (Acesso controlado a pastas) esta ativa e pode "
    "estar a impedir este programa de criar o arquivo nesta pasta. Permita-o em Definicoes > "
    "Seguranca do Windows > Protecao contra ransomware > Permitir uma aplicacao atraves do "
    "Acesso controlado a pastas, ou escolha outra pasta de destino.";

// Why a folder of a queue was not packed, for the summary.
inline constexpr const char* queued_not_a_folder = "nao e uma pasta";
inline constexpr const char* queued_no_destino = "a pasta de destino nao existe";
inline constexpr const char* queued_empty = "a pasta nao tem ficheiros";

}  // namespace texts
