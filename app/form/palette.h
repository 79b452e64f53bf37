// The window's colours, as style-sheet colour texts. The only constants in
// capitals: the palette is known by these colour names wherever the design is
// discussed; every other constant is lower case with underscores.
#pragma once

inline constexpr const char* NAVY = "#0D1B2A";   // window, header, body, rows
inline constexpr const char* NAVY2 = "#162032";  // fields, "Procurar", footer
inline constexpr const char* SKY = "#00B4F0";    // footer link text
inline constexpr const char* AZURE = "#0078D4";  // start button
inline constexpr const char* WHITE = "#F1F5F9";  // names, captions, field text
inline constexpr const char* GRAY = "#94A3B8";   // subtitle, check box, status
