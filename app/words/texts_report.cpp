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
  if (!text.empty()) text += "\n";
  text += heading;
  text += "\n";
  for (const Item& item : items) text += item.name + name_suffix + " - " + words(item) + "\n";
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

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
    case tolvane::SkipKind::folder_unreadable:
      return cause_words(reason, "nao foi possivel abrir a pasta");
    case tolvane::SkipKind::link_not_followed:
      return "ligacao nao seguida";
    case tolvane::SkipKind::folder_repeated:
      return "repeticao de uma pasta acima";
  }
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

std::string done_details(const tolvane::PackResult& result) {
  std::string text;
  const auto skipped = [](const tolvane::SkippedFile& item) { return skip_reason(item.reason); };
  add_section(text, "Pastas deixadas de fora, com tudo o que contem:", result.skipped_folders, "/",
              skipped);
  add_section(text, "Ficheiros deixados de fora:", result.skipped, "", skipped);
  add_section(text, "Ficheiros guardados com uma nota:", result.noticed, "",
              [](const tolvane::NoticedFile& item) { return notice_text(item); });
  return text;
}

std::string close_with_waiting(std::size_t waiting) {
  const std::string head =
      waiting == 1
          ? "1 pasta ainda espera a sua vez e nao sera arquivada"
          : std::to_string(waiting) + " pastas ainda esperam a sua vez e nao serao arquivadas";
  return head + " se fechar agora.\n\nFechar mesmo assim?";
}

std::string folder_name(const std::string& folder) {
  std::string trimmed = folder;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
    trimmed.pop_back();
  const std::string name = file_name_of(trimmed);
  return name.empty() || (name.size() == 2 && name[1] == ':') ? folder : name;
}

std::string queue_progress(const std::string& folder, const std::string& count,
                           const std::string& left, std::size_t waiting) {
  std::string name = folder_name(folder);
  if (utf8_length(name) > status_name_max) name = utf8_prefix(name, status_name_max - 3) + "...";
  std::string after = left;
  if (waiting != 0) after += (after.empty() ? "" : "; ") + folders_waiting(waiting);
  return with_time_left(name + ": " + count, after);
}

namespace {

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
  std::optional<std::string> common;
  for (const QueueOutcome& outcome : outcomes) {
    if (outcome.kind != QueueOutcomeKind::archived) continue;
    const std::string folder = folder_of(outcome.saida);
    if (common && *common != folder) return std::nullopt;
    common = folder;
  }
  return common;
}

}  // namespace

std::string summary_status(const std::vector<QueueOutcome>& outcomes) {
  const Tally tally = tally_of(outcomes);
  return std::string(tally.cancelled ? "Cancelado: " : "Concluido: ") +
         std::to_string(tally.archived) + " de " + std::to_string(outcomes.size()) +
         " pastas arquivadas - " + format_mb(mb_of(tally.archive_nbytes)) + " MB";
}

std::string summary_question(const std::vector<QueueOutcome>& outcomes) {
  const Tally tally = tally_of(outcomes);
  std::string text = "Arquivos criados: " + std::to_string(tally.archived) + " de " +
                     std::to_string(outcomes.size()) + " pastas.\n";
  const std::optional<std::string> folder = common_folder(outcomes);
  if (tally.archived != 0) {
    text += "\n";
    for (const QueueOutcome& outcome : outcomes) {
      if (outcome.kind != QueueOutcomeKind::archived) continue;
      text += (folder ? file_name_of(outcome.saida) : outcome.saida) + " (" +
              files_count(outcome.result.added, outcome.result.total) + ", " +
              format_mb(mb_of(outcome.result.archive_nbytes)) + " MB)\n";
    }
    if (folder) text += "Guardados em " + (folder->empty() ? std::string(".") : *folder) + "\n";
  }
  if (tally.archived != outcomes.size()) {
    text += "\nSem arquivo:\n";
    for (const QueueOutcome& outcome : outcomes)
      if (outcome.kind != QueueOutcomeKind::archived)
        text += folder_name(outcome.folder) + " - " + why_not_archived(outcome) + "\n";
  }
  if (tally.files_left_out != 0 || tally.folders_left_out != 0) {
    text += "\n";
    if (tally.files_left_out != 0)
      text += "Nao foi possivel incluir " + std::to_string(tally.files_left_out) + " ficheiros.\n";
    if (tally.folders_left_out != 0) text += folders_left_out(tally.folders_left_out) + "\n";
  }
  if (tally.archived == 0) return text.substr(0, text.size() - 1);
  return text + "\nAbrir a pasta?";
}

std::string summary_details(const std::vector<QueueOutcome>& outcomes) {
  std::string text;
  for (const QueueOutcome& outcome : outcomes) {
    if (outcome.kind != QueueOutcomeKind::archived) continue;
    const std::string details = done_details(outcome.result);
    if (details.empty()) continue;
    if (!text.empty()) text += "\n";
    text +=
        "== " + file_name_of(outcome.saida) + " (" + folder_name(outcome.folder) + ")\n" + details;
  }
  return text;
}

}  // namespace texts
