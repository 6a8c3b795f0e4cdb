#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/model/Entry.h"
#include "TireloCore/model/EntryField.h"

// An entry typed as one block of text: "Label : valeur" lines, or bare values one under the other.
// Pure functions of their arguments; what the parser does not understand ends up in the comment.
namespace tirelo::TexteLibreDeFiche {

// One recognised field as the editor's preview shows it; the password is always the mask.
struct ChampCompris {
    EntryField champ;
    std::string texte;

    EntryField id() const { return champ; }
    // Same field, canonically equivalent texts.
    friend bool operator==(const ChampCompris& a, const ChampCompris& b);
};

std::ostream& operator<<(std::ostream& out, const ChampCompris& row);

// The fields the free text covers, in its order: url, login, password, comment (never the subject).
const std::array<EntryField, 4>& champsDuTexte();

// One "Label : valeur" line per field holding text, values trimmed, joined by "\n"; "" for none.
std::string texte(const EntryFields& champs);

// Always exactly the four keys url, login, password and comment, each possibly empty.
EntryFields analyser(std::string_view texte);

// One row per field holding text, in the order of the free text.
std::vector<ChampCompris> champsCompris(const EntryFields& champs);

// The row of one field: none when it is absent or blank; otherwise the mask for the password,
// else its first non-empty line, cut to 60 characters, with "…" when more follows.
std::optional<ChampCompris> apercu(EntryField champ, const EntryFields& champs);

}  // namespace tirelo::TexteLibreDeFiche
