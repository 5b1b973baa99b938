#pragma once
// The names and addresses that the program shows and writes into every protected page.

namespace mirvane {

inline constexpr char kMakerName[] = "Mirvane";
inline constexpr char kWebAddress[] = "https://mirvane.example.org/";
inline constexpr char kAuthorName[] = "Mirvane Team";
inline constexpr char kEmailAddress[] = "author@mirvane.example.org";

}  // namespace mirvane
