#pragma once

// The dance list's colours as colour texts, so that the model (which has no GUI types) can
// name them and the painted widgets take the same values from here through palette.h.
namespace playlist_colours {

inline constexpr char PENDING[] = "#9aa0b0";
inline constexpr char PLAYING[] = "#e8a020";
inline constexpr char NEXT[] = "#3b8fd4";
inline constexpr char PLAYED[] = "#2ecc71";
inline constexpr char SKIPPED[] = "#e74c3c";

// The availability dots at the right end of a row.
inline constexpr char DOT_GREEN[] = "#27ae60";
inline constexpr char DOT_RED[] = "#e74c3c";

}  // namespace playlist_colours
