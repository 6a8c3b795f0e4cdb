#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "TireloCore/base/Uuid.h"

namespace tirelo {

// The family filter of the entries list.
class ChoixDeFamille {
public:
    enum class Kind { toutes, famille, sansFamille };

    // `toutes`, the choice at start (and what a QVariant holding none gives).
    ChoixDeFamille() : ChoixDeFamille(Kind::toutes, std::nullopt) {}

    static ChoixDeFamille toutes() { return ChoixDeFamille(Kind::toutes, std::nullopt); }
    static ChoixDeFamille famille(const Uuid& id) { return ChoixDeFamille(Kind::famille, id); }
    static ChoixDeFamille sansFamille() { return ChoixDeFamille(Kind::sansFamille, std::nullopt); }

    Kind kind() const { return kind_; }
    // The family's identifier for `famille`, nothing otherwise.
    const std::optional<Uuid>& familyID() const { return familyID_; }

    friend bool operator==(const ChoixDeFamille&, const ChoixDeFamille&) = default;

private:
    ChoixDeFamille(Kind kind, std::optional<Uuid> familyID) : kind_(kind), familyID_(familyID) {}

    Kind kind_;
    std::optional<Uuid> familyID_;
};

std::ostream& operator<<(std::ostream& out, const ChoixDeFamille& choix);

// A password the user chose to show in clear. The clear text belongs to the identity, so a reveal
// lapses by itself once the password changes.
struct RevealedValue {
    Uuid lineID;
    std::optional<std::int64_t> versionIndex;  // none: the current password
    std::string value;                         // as stored, not trimmed

    // Texts compare under canonical equivalence; no index and index 0 differ.
    friend bool operator==(const RevealedValue& a, const RevealedValue& b);
};

// "RevealedValue(lineID: <ID>, versionIndex: <n or courante>, value: ••••••••)".
std::ostream& operator<<(std::ostream& out, const RevealedValue& revealed);
void PrintTo(const RevealedValue& revealed, std::ostream* out);

// The report shown once the spreadsheet import assistant has closed.
struct FinDImportDeTableau {
    Uuid id;
    std::string bilan;
    std::filesystem::path adresse;  // the file that was imported

    friend bool operator==(const FinDImportDeTableau& a, const FinDImportDeTableau& b);
};

std::ostream& operator<<(std::ostream& out, const FinDImportDeTableau& fin);

enum class PasswordGeneratorPurpose { copyToClipboard, composePassword };

std::ostream& operator<<(std::ostream& out, PasswordGeneratorPurpose purpose);

// A pending request to show the generator window; each request has its own identifier.
struct PasswordGeneratorRequest {
    Uuid id;
    PasswordGeneratorPurpose purpose = PasswordGeneratorPurpose::copyToClipboard;

    friend bool operator==(const PasswordGeneratorRequest&, const PasswordGeneratorRequest&) = default;
};

std::ostream& operator<<(std::ostream& out, const PasswordGeneratorRequest& request);

}  // namespace tirelo

template <>
struct std::hash<tirelo::ChoixDeFamille> {
    std::size_t operator()(const tirelo::ChoixDeFamille& choix) const noexcept;
};

template <>
struct std::hash<tirelo::RevealedValue> {
    std::size_t operator()(const tirelo::RevealedValue& revealed) const noexcept;
};

template <>
struct std::hash<tirelo::PasswordGeneratorRequest> {
    std::size_t operator()(const tirelo::PasswordGeneratorRequest& request) const noexcept;
};
