// texts.h: the words for what a job left out or changed, and the texts of a
// queue of folders (its status line and its summary).
#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

#include "app/words/texts.h"

namespace texts {

namespace {

// The platform's text, or `fallback` when it gave none.
std::string or_else(const std::string& system_text, const char* fallback) {
  return system_text.empty() ? std::string(fallback) : system_text;
}

// An in_use, no_permission, vanished or not_as_listed cause gets fixed words and ignores
// system_text. cloud_unavailable and other have no words here, so they take the platform's text,
// or the caller's fallback, which says what was being attempted.
std::string cause_words(const tolvane::SkipReason& reason, const char* fallback) {
  switch (reason.cause) {
    case tolvane::SystemCause::in_use:
      return "em uso por outro programa";
    case tolvane::SystemCause::no_permission:
      return "sem permissao";
    case tolvane::SystemCause::vanished:
      return "desapareceu";
    case tolvane::SystemCause::not_as_listed:
      return "ja nao e o que foi listado";
    case tolvane::SystemCause::cloud_unavailable:
    case tolvane::SystemCause::other:
      break;
  }
  return or_else(reason.system_text, fallback);
}

// One heading and its "<name> - <words>" lines; nothing when there are none.
template <typename Item, typename Words>
void add_section(std::string& text, const char* heading, const std::vector<Item>& items,
                 const char* name_suffix, Words words) {
  if (items.empty()) return;
  // The text so far ends in a newline, so one more makes a blank line between sections. The first
  // section gets none.
  if (!text.empty()) text += "\n";
  text += heading;
  text += "\n";
  // The suffix goes straight after the name: with "/" an item "fotos" reads "fotos/ - sem
  // permissao".
  for (const Item& item : items) text += item.name + name_suffix + " - " + words(item) + "\n";
}

// Cuts after the last separator of either kind: "out/a.zip" gives "a.zip". A path that ends in a
// separator gives an empty string, which is why folder_name trims first.
std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The separator itself is dropped: "out/a.zip" gives "out". A bare "a.zip" gives an empty string.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// How many characters of a folder's name the status line shows.
constexpr std::size_t status_name_max = 28;

// The first `n` characters of UTF-8 `text` (never cutting one in two).
std::string utf8_prefix(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < n; ++chars) {
    // Steps over the character's first byte, then over its continuation bytes (those of the form
    // 10xxxxxx), so `i` counts bytes while `chars` counts characters.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// Counts the bytes that are not continuation bytes, one for each code point: "ação" is 6 bytes and
// gives 4. This is the same measure utf8_prefix cuts by, so the two can be used together against
// status_name_max.
std::size_t utf8_length(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string folders_waiting(std::size_t n) {
  return "mais " + std::to_string(n) + (n == 1 ? " pasta em espera" : " pastas em espera");
}

}  // namespace

std::string skip_reason(const tolvane::SkipReason& reason) {
  switch (reason.kind) {
    case tolvane::SkipKind::unreadable:
      return cause_words(reason, "nao foi possivel ler");
    case tolvane::SkipKind::not_regular:
      return "nao e um ficheiro comum";
    case tolvane::SkipKind::broken_link:
      return "ligacao partida";
    case tolvane::SkipKind::name_too_long:
      return "nome demasiado longo para um ZIP";
    case tolvane::SkipKind::shrank:
      return "ficou mais pequeno durante a leitura";
    case tolvane::SkipKind::grew_past_4gib:
      return "passou de 4 GiB durante a leitura";
    case tolvane::SkipKind::cloud_not_fetched: {
      // The system's text says why (no network, the sync client stopped).
      const std::string words = "so esta na nuvem e nao foi possivel transferi-lo";
      // Here the platform's text is added after our words instead of replacing them, unlike in
      // cause_words.
      return reason.system_text.empty() ? words : words + ": " + reason.system_text;
    }
    case tolvane::SkipKind::folder_unreadable:
      return cause_words(reason, "nao foi possivel abrir a pasta");
    case tolvane::SkipKind::link_not_followed:
      return "ligacao nao seguida";
    case tolvane::SkipKind::folder_repeated:
      return "repeticao de uma pasta acima";
  }
  // The cases above all return, so this is reached by a kind that none of them names.
  return or_else(reason.system_text, "nao foi possivel ler");
}

std::string notice_text(const tolvane::NoticedFile& file) {
  switch (file.kind) {
    case tolvane::NoticeKind::renamed:
      return "guardado como " + file.stored_name;
    case tolvane::NoticeKind::changed_while_read:
      return "alterado durante a leitura";
  }
  return {};
}

// Builds up to four sections, in order: folders left out, files left out, files stored with a
// note, files fetched from the cloud. The text stays empty when the job has none of these, and
// summary_details relies on that to pass over an archive with nothing to tell.
std::string done_details(const tolvane::PackResult& result) {
  std::string text;
  const auto skipped = [](const tolvane::SkippedFile& item) { return skip_reason(item.reason); };
  add_section(text, "Pastas deixadas de fora, com tudo o que contem:", result.skipped_folders, "/",
              skipped);
  add_section(text, "Ficheiros deixados de fora:", result.skipped, "", skipped);
  add_section(text, "Ficheiros guardados com uma nota:", result.noticed, "",
              [](const tolvane::NoticedFile& item) { return notice_text(item); });
  // A single line of totals, not a list, so it does not go through add_section and sees to its own
  // blank line.
  if (result.cloud_files_fetched != 0) {
    const std::size_t n = result.cloud_files_fetched;
    if (!text.empty()) text += "\n";
    text += "Transferidos da nuvem: " + std::to_string(n) +
            (n == 1 ? " ficheiro, " : " ficheiros, ") +
            format_mb(mb_of(result.cloud_fetched_nbytes)) + " MB.\n";
  }
  return text;
}

std::string cloud_fetching(const std::string& listed_name, std::size_t fetched) {
  std::string name = file_name_of(listed_name);
  // The 3 makes room for the dots: a name of 28 characters stays whole, one of 29 becomes its
  // first 25 and "...", 28 again.
  if (utf8_length(name) > status_name_max) name = utf8_prefix(name, status_name_max - 3) + "...";
  std::string text = "A transferir da nuvem: " + name;
  if (fetched != 0)
    text +=
        " - " + std::to_string(fetched) + (fetched == 1 ? " ja transferido" : " ja transferidos");
  return text;
}

namespace {

// Both forms are written out because the verbs change with the number too. The sentence is left
// without its end, which the callers add.
std::string still_waiting(std::size_t waiting) {
  return waiting == 1
             ? "1 pasta ainda espera a sua vez e nao sera arquivada"
             : std::to_string(waiting) + " pastas ainda esperam a sua vez e nao serao arquivadas";
}

}  // namespace

std::string close_with_waiting(std::size_t waiting) {
  return still_waiting(waiting) + " se fechar agora.\n\nFechar mesmo assim?";
}

std::string folder_name(const std::string& folder) {
  std::string trimmed = folder;
  // Stopping at one character keeps the root "/" from becoming empty, and also keeps back() from
  // being called on an empty string.
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
    trimmed.pop_back();
  const std::string name = file_name_of(trimmed);
  // A root has no name of its own, so it is shown as given: "/" leaves an empty name, and "D:\" is
  // trimmed to "D:", which the second test catches. "/dados/fotos/" gives "fotos".
  return name.empty() || (name.size() == 2 && name[1] == ':') ? folder : name;
}

std::string queue_progress(const std::string& folder, const std::string& count,
                           const std::string& left, std::size_t waiting) {
  std::string name = folder_name(folder);
  if (utf8_length(name) > status_name_max) name = utf8_prefix(name, status_name_max - 3) + "...";
  std::string after = left;
  // The separator is needed only when `left` has text: "2 min" with 3 waiting gives "2 min; mais 3
  // pastas em espera", and an empty `left` gives just "mais 3 pastas em espera".
  if (waiting != 0) after += (after.empty() ? "" : "; ") + folders_waiting(waiting);
  return with_time_left(name + ": " + count, after);
}

namespace {

// Totals over a queue's outcomes. The counts and the size come from archived folders alone, while
// `cancelled` comes from the others. A folder left out counts as one, whatever it holds.
struct Tally {
  std::size_t archived = 0;
  std::size_t files_left_out = 0;
  std::size_t folders_left_out = 0;
  std::uint64_t archive_nbytes = 0;
  bool cancelled = false;
};

Tally tally_of(const std::vector<QueueOutcome>& outcomes) {
  Tally tally;
  for (const QueueOutcome& outcome : outcomes) {
    // This test must stay ahead of the `continue` below: these two kinds are not archived, so
    // after it the flag would never be set.
    if (outcome.kind == QueueOutcomeKind::cancelled ||
        outcome.kind == QueueOutcomeKind::not_started)
      tally.cancelled = true;
    if (outcome.kind != QueueOutcomeKind::archived) continue;
    ++tally.archived;
    tally.files_left_out += outcome.result.skipped.size();
    tally.folders_left_out += outcome.result.skipped_folders.size();
    tally.archive_nbytes += outcome.result.archive_nbytes;
  }
  return tally;
}

// Meant for outcomes without an archive, as its callers filter them; an archived one gives an
// empty string.
std::string why_not_archived(const QueueOutcome& outcome) {
  switch (outcome.kind) {
    case QueueOutcomeKind::empty:
      return queued_empty;
    case QueueOutcomeKind::failed:
      return outcome.why;
    case QueueOutcomeKind::cancelled:
      return "cancelada";
    case QueueOutcomeKind::not_started:
      return "nao iniciada (cancelado)";
    case QueueOutcomeKind::archived:
      break;
  }
  return {};
}

// The folder that holds every archive, or nothing when they lie in several.
std::optional<std::string> common_folder(const std::vector<QueueOutcome>& outcomes) {
  // Being optional, it tells "no archive seen yet" from the empty folder of a bare file name. With
  // no archive at all the result is nothing too.
  std::optional<std::string> common;
  for (const QueueOutcome& outcome : outcomes) {
    if (outcome.kind != QueueOutcomeKind::archived) continue;
    const std::string folder = folder_of(outcome.saida);
    // Folders are compared as text, so two spellings of one folder count as several, and
    // archive_lines then shows whole paths.
    if (common && *common != folder) return std::nullopt;
    common = folder;
  }
  return common;
}

}  // namespace

// A failed or empty folder lowers the first number but still reads "Concluido"; a cancelled or not
// started one changes the opening word. The total counts all outcomes.
std::string summary_status(const std::vector<QueueOutcome>& outcomes) {
  const Tally tally = tally_of(outcomes);
  return std::string(tally.cancelled ? "Cancelado: " : "Concluido: ") +
         std::to_string(tally.archived) + " de " + std::to_string(outcomes.size()) +
         " pastas arquivadas - " + format_mb(mb_of(tally.archive_nbytes)) + " MB";
}

namespace {

// Each archive's line: its name (or its path when the archives lie in
// several folders), its count of files and its size.
std::vector<std::string> archive_lines(const std::vector<QueueOutcome>& outcomes) {
  // Decided once over all the outcomes, so that the lines are all names or all paths.
  const std::optional<std::string> folder = common_folder(outcomes);
  std::vector<std::string> lines;
  for (const QueueOutcome& outcome : outcomes) {
    if (outcome.kind != QueueOutcomeKind::archived) continue;
    lines.push_back((folder ? file_name_of(outcome.saida) : outcome.saida) + " (" +
                    files_count(outcome.result.added, outcome.result.total) + ", " +
                    format_mb(mb_of(outcome.result.archive_nbytes)) + " MB)");
  }
  return lines;
}

// Each folder that gave no archive, with why.
std::vector<std::string> missing_lines(const std::vector<QueueOutcome>& outcomes) {
  std::vector<std::string> lines;
  for (const QueueOutcome& outcome : outcomes)
    if (outcome.kind != QueueOutcomeKind::archived)
      lines.push_back(folder_name(outcome.folder) + " - " + why_not_archived(outcome));
  return lines;
}

// The first `shown` (at least 1) of `lines`, one a line, and how many more
// there are, which the details list.
void add_lines(std::string& text, const std::vector<std::string>& lines, std::size_t shown) {
  // With 12 lines and `shown` 10, ten are written and then "... e mais 2". A `shown` of 0 counts
  // as 1; summary_details applies the same minimum to decide which lists it repeats in full.
  shown = std::max<std::size_t>(shown, 1);
  for (std::size_t i = 0; i < lines.size() && i < shown; ++i) text += lines[i] + "\n";
  if (lines.size() > shown)
    text +=
        "... e mais " + std::to_string(lines.size() - shown) + " (lista completa nos detalhes)\n";
}

}  // namespace

// Pairs with summary_details: both need the same `lines_shown`, or the note that sends the reader
// to the details may point to a list that is not there.
std::string summary_question(const std::vector<QueueOutcome>& outcomes, std::size_t lines_shown) {
  const Tally tally = tally_of(outcomes);
  std::string text = "Arquivos criados: " + std::to_string(tally.archived) + " de " +
                     std::to_string(outcomes.size()) + " pastas.\n";
  const std::optional<std::string> folder = common_folder(outcomes);
  if (tally.archived != 0) {
    text += "\n";
    add_lines(text, archive_lines(outcomes), lines_shown);
    // When the archives lie in several folders this line is left out, as archive_lines has already
    // written their whole paths.
    if (folder) text += "Guardados em " + (folder->empty() ? std::string(".") : *folder) + "\n";
  }
  if (tally.archived != outcomes.size()) {
    text += "\nSem arquivo:\n";
    add_lines(text, missing_lines(outcomes), lines_shown);
  }
  if (tally.files_left_out != 0 || tally.folders_left_out != 0) {
    text += "\n";
    if (tally.files_left_out != 0)
      text += "Nao foi possivel incluir " + std::to_string(tally.files_left_out) + " ficheiros.\n";
    if (tally.folders_left_out != 0) text += folders_left_out(tally.folders_left_out) + "\n";
  }
  // With no archive there is no folder to offer, so the text ends without the question and without
  // its last newline. The opening line is always there, so the size is above 0.
  if (tally.archived == 0) return text.substr(0, text.size() - 1);
  return text + "\nAbrir a pasta?";
}

std::string summary_details(const std::vector<QueueOutcome>& outcomes, std::size_t lines_shown) {
  std::string text;
  const auto add_whole = [&text, lines_shown](const char* heading,
                                              const std::vector<std::string>& lines) {
    // A list that fits in summary_question was shown whole there, so it is not repeated: with a
    // limit of 10, a list of 10 is skipped and one of 11 is written in full.
    if (lines.size() <= std::max<std::size_t>(lines_shown, 1)) return;
    if (!text.empty()) text += "\n";
    text += heading;
    text += "\n";
    for (const std::string& line : lines) text += line + "\n";
  };
  add_whole("Arquivos criados:", archive_lines(outcomes));
  add_whole("Sem arquivo:", missing_lines(outcomes));
  for (const QueueOutcome& outcome : outcomes) {
    if (outcome.kind != QueueOutcomeKind::archived) continue;
    const std::string details = done_details(outcome.result);
    // Skipped before the "==" heading is written, so an archive with nothing to tell leaves no
    // bare heading.
    if (details.empty()) continue;
    if (!text.empty()) text += "\n";
    text +=
        "== " + file_name_of(outcome.saida) + " (" + folder_name(outcome.folder) + ")\n" + details;
  }
  return text;
}

std::string close_with_outcomes(const std::vector<QueueOutcome>& outcomes,
                                const std::string& running, std::size_t waiting) {
  const Tally tally = tally_of(outcomes);
  // The total is the number of outcomes; `running` and `waiting` are not added to it and get
  // sentences of their own below.
  std::string text = "Arquivos criados ate agora: " + std::to_string(tally.archived) + " de " +
                     std::to_string(outcomes.size()) + " pastas.\n";
  std::size_t named = 0;
  for (const QueueOutcome& outcome : outcomes) {
    if (outcome.kind == QueueOutcomeKind::archived) continue;
    if (named == 0) text += "Sem arquivo:\n";
    // Compared before it is raised, so the dots appear only when there is one more folder than the
    // limit: were that 3, three would be named and the fourth would become "...".
    if (named++ == skipped_names_shown) {
      text += "...\n";
      break;
    }
    text += folder_name(outcome.folder) + " - " + why_not_archived(outcome) + "\n";
  }
  text += "\n";
  if (!running.empty())
    text += "A pasta " + folder_name(running) +
            " esta a ser arquivada e sera interrompida se fechar agora.\n";
  // With a folder running, the sentence before has already said "se fechar agora", so this one
  // just ends.
  if (waiting != 0)
    text += still_waiting(waiting) + (running.empty() ? " se fechar agora.\n" : ".\n");
  // The blank line written above already parts the question from the list; another is needed only
  // when a sentence about running or waiting folders came between.
  return text + (running.empty() && waiting == 0 ? "" : "\n") + "Fechar mesmo assim?";
}

}  // namespace texts
