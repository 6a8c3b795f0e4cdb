#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {

namespace {

constexpr std::string_view lockedText = "Le tirelo est verrouillé.";

// The instructions under the code, in this order.
constexpr std::array<std::string_view, 5> instructions = {
    "Ce code ouvre le tirelo si le mot de passe est oublié.",
    "Pour s'en servir : à l'écran de déverrouillage, choisir « Mot de passe oublié ? », recopier le code, puis "
    "choisir un nouveau mot de passe.",
    "Ranger cette feuille hors de l'ordinateur, avec les papiers importants.",
    "Qui détient cette feuille et cet ordinateur peut ouvrir le tirelo.",
    "Feuille perdue : créer un nouveau code dans les réglages du tirelo. L'ancien cesse alors d'ouvrir.",
};

// The long date and the short time of the current locale, in the current time zone.
std::string creationLine(Date date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, icu::Locale::getDefault()));
    std::string formatted;
    if (format) {
        icu::UnicodeString text;
        format->format(date.unixSeconds() * 1000.0, text);
        text.toUTF8String(formatted);
    }
    return "Créé le " + formatted;
}

}  // namespace

bool VaultSession::creerLeCodeDeSecours(std::string_view motDePasse, bool issuDeLaCreation) {
    setErrorMessage(std::nullopt);
    if (!vault_ || !vault_->isUnlocked()) {
        setErrorMessage(std::string(lockedText));
        return false;
    }
    std::string code;
    try {
        code = vault_->enableRecoveryCode(motDePasse);
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return false;
    }
    setCodeDeSecoursAffiche(std::move(code));
    setCodeDeSecoursIssuDeLaCreation(issuDeLaCreation);
    setAUnCodeDeSecours(true);
    return true;
}

bool VaultSession::supprimerLeCodeDeSecours(std::string_view motDePasse) {
    setErrorMessage(std::nullopt);
    if (!vault_ || !vault_->isUnlocked()) {
        setErrorMessage(std::string(lockedText));
        return false;
    }
    try {
        vault_->disableRecoveryCode(motDePasse);
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return false;
    }
    setCodeDeSecoursAffiche(std::nullopt);
    setCodeDeSecoursIssuDeLaCreation(false);
    setAUnCodeDeSecours(false);
    return true;
}

RecoverySheet VaultSession::feuilleDuCodeDeSecours(std::string_view code, Date date) {
    using Font = RecoverySheetParagraph::Font;
    using Weight = RecoverySheetParagraph::Weight;
    RecoverySheet sheet;
    sheet.paragraphs = {
        {std::string(RecoverySheet::title), Font::system, 24, Weight::semibold, 6},
        {creationLine(date), Font::system, 12, Weight::regular, 36},
        {std::string(code), Font::monospaced, 20, Weight::semibold, 12},
        {"Sept groupes de quatre caractères. Ni 0, ni 1, ni I, ni O.", Font::system, 11, Weight::regular, 36},
    };
    for (std::string_view instruction : instructions) {
        sheet.paragraphs.push_back({std::string(instruction), Font::system, 13, Weight::regular, 10});
    }
    return sheet;
}

void VaultSession::imprimerLeCodeDeSecours(std::string_view code, Date date) {
    if (services_.recoverySheetPrinter) services_.recoverySheetPrinter->print(feuilleDuCodeDeSecours(code, date));
}

// --- Text forms: the sheet holds the code, so none shows a paragraph's text ---------------------

std::ostream& operator<<(std::ostream& out, const RecoverySheetParagraph& paragraph) {
    return out << "RecoverySheetParagraph(text: " << secretMask << ", " << paragraph.pointSize << " pt, after "
               << paragraph.spacingAfter << ")";
}

void PrintTo(const RecoverySheetParagraph& paragraph, std::ostream* out) { *out << paragraph; }

std::ostream& operator<<(std::ostream& out, const RecoverySheet& sheet) {
    return out << "RecoverySheet(paragraphs: " << sheet.paragraphs.size() << ", code: " << secretMask << ")";
}

void PrintTo(const RecoverySheet& sheet, std::ostream* out) { *out << sheet; }

}  // namespace tirelo
