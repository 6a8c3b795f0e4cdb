/*
 * Gives the session's small value types their comparisons, hashes and printed forms. Equality and
 * hash have to agree for unordered containers to work, so a text compared under canonical
 * equivalence is also hashed under it. Printed forms leave out the texts that should not be shown:
 * a revealed password appears as the mask, and an import report without its bilan.
 */
#include "Tirelo/session/SessionValues.h"

#include "TireloCore/model/Entry.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

// Order counts: the seed is shifted and xored, while the value is only added. The arithmetic is
// unsigned, so overflow wraps.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ChoixDeFamille& choix) {
    switch (choix.kind()) {
        case ChoixDeFamille::Kind::toutes: return out << "toutes";
        // The identifier is present here: the constructor is private, and only famille(id) builds
        // this kind.
        case ChoixDeFamille::Kind::famille: return out << "famille(" << *choix.familyID() << ")";
        case ChoixDeFamille::Kind::sansFamille: return out << "sansFamille";
    }
    return out;
}

// An "é" stored as one code point equals an "e" followed by a combining accent.
bool operator==(const RevealedValue& a, const RevealedValue& b) {
    return a.lineID == b.lineID && a.versionIndex == b.versionIndex &&
           text::canonicallyEqual(a.value, b.value);
}

std::ostream& operator<<(std::ostream& out, const RevealedValue& revealed) {
    out << "RevealedValue(lineID: " << revealed.lineID.uuidString() << ", versionIndex: ";
    if (revealed.versionIndex) {
        out << *revealed.versionIndex;
    } else {
        out << "courante";
    }
    return out << ", value: " << Entry::passwordMask << ")";
}

void PrintTo(const RevealedValue& revealed, std::ostream* out) { *out << revealed; }

// bilan counts here but is not printed, so two unequal reports can print alike.
bool operator==(const FinDImportDeTableau& a, const FinDImportDeTableau& b) {
    return a.id == b.id && text::canonicallyEqual(a.bilan, b.bilan) && a.adresse == b.adresse;
}

std::ostream& operator<<(std::ostream& out, const FinDImportDeTableau& fin) {
    return out << "FinDImportDeTableau(id: " << fin.id << ", adresse: " << fin.adresse.string() << ")";
}

std::ostream& operator<<(std::ostream& out, PasswordGeneratorPurpose purpose) {
    switch (purpose) {
        case PasswordGeneratorPurpose::copyToClipboard: return out << "copyToClipboard";
        case PasswordGeneratorPurpose::composePassword: return out << "composePassword";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const PasswordGeneratorRequest& request) {
    return out << "PasswordGeneratorRequest(id: " << request.id << ", purpose: " << request.purpose << ")";
}

}  // namespace tirelo

std::size_t std::hash<tirelo::ChoixDeFamille>::operator()(
    const tirelo::ChoixDeFamille& choix) const noexcept {
    using Kind = tirelo::ChoixDeFamille::Kind;
    switch (choix.kind()) {
        case Kind::toutes: return tirelo::combine(0, 0);
        case Kind::famille:
            // The tag 1 goes in before the identifier's hash; the two kinds without an identifier
            // mix in only their own tag, 0 or 2.
            return tirelo::combine(tirelo::combine(0, 1), std::hash<tirelo::Uuid>{}(*choix.familyID()));
        case Kind::sansFamille: return tirelo::combine(0, 2);
    }
    return 0;
}

std::size_t std::hash<tirelo::RevealedValue>::operator()(
    const tirelo::RevealedValue& revealed) const noexcept {
    std::size_t h = std::hash<tirelo::Uuid>{}(revealed.lineID);
    // Presence is mixed in before the index, so that none and index 0 take different paths: none
    // adds 0 and goes on to the text, index 0 adds 1, then the hash of 0.
    h = tirelo::combine(h, revealed.versionIndex.has_value() ? 1 : 0);
    if (revealed.versionIndex) h = tirelo::combine(h, std::hash<std::int64_t>{}(*revealed.versionIndex));
    // Must stay paired with canonicallyEqual: a hash of the raw bytes would separate equal values.
    return tirelo::combine(h, tirelo::text::canonicalHash(revealed.value));
}

std::size_t std::hash<tirelo::PasswordGeneratorRequest>::operator()(
    const tirelo::PasswordGeneratorRequest& request) const noexcept {
    // The same identifier with another purpose hashes differently, since the two purposes add 0
    // and 1 to the same seed.
    return tirelo::combine(std::hash<tirelo::Uuid>{}(request.id), static_cast<std::size_t>(request.purpose));
}
