// Every text the window shows, in one place. Portuguese without accents.
#pragma once

namespace texts {

inline constexpr const char* title = "Tolvane Pack";
inline constexpr const char* subtitle =
    "Junte uma pasta inteira num unico .zip datado";
inline constexpr const char* caption_origem = "Pasta a arquivar";
inline constexpr const char* caption_destino = "Guardar o .zip em";
inline constexpr const char* browse = "Procurar";
inline constexpr const char* subpastas = "Incluir subpastas";
inline constexpr const char* start_idle = "Criar ZIP";
inline constexpr const char* start_busy = "A criar...";
inline constexpr const char* footer =
    "Precisa de backup automatico e seguro na cloud?";

inline constexpr const char* choose_origem = "Escolha a pasta a arquivar";
inline constexpr const char* choose_destino = "Escolha onde guardar o .zip";

inline constexpr const char* bad_origem =
    "Escolha uma pasta valida para arquivar.";
inline constexpr const char* bad_destino = "A pasta de destino nao existe.";
inline constexpr const char* empty_folder = "A pasta nao tem ficheiros.";
inline constexpr const char* failure_head = "Erro ao criar o ZIP:";
inline constexpr const char* answer_yes = "Sim";
inline constexpr const char* answer_no = "Nao";

// Names read out by screen readers where the visible text is not enough.
inline constexpr const char* a11y_browse_origem = "Procurar pasta a arquivar";
inline constexpr const char* a11y_browse_destino =
    "Procurar onde guardar o .zip";
inline constexpr const char* a11y_progress = "Progresso";

}  // namespace texts
