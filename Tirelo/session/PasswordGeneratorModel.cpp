/*
 * Keeps the options and last value of a generator window, and turns the generator kind into its
 * stored text and back. Nothing is drawn here: a setter stores its value before it signals, so a
 * slot that reads settings() already sees the new state. genreRetenu hands back the stored text
 * unchecked, and only fromRawValue tells whether it names a kind.
 */
#include "Tirelo/session/PasswordGeneratorModel.h"

#include "Tirelo/session/Preferences.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace passwordGeneratorKind {

std::string_view rawValue(PasswordGeneratorKind kind) {
    return kind == PasswordGeneratorKind::words ? "words" : "characters";
}

std::optional<PasswordGeneratorKind> fromRawValue(std::string_view raw) {
    for (PasswordGeneratorKind kind : allCases)
        if (raw == rawValue(kind)) return kind;
    return std::nullopt;
}

std::string genreRetenu(const Preferences& preferences) {
    // Only a missing text becomes "characters": a stored "Words" comes back as it is, and
    // fromRawValue then gives nothing for it.
    return preferences.text(preferenceKey).value_or(std::string(rawValue(PasswordGeneratorKind::characters)));
}

void retenirLeGenre(Preferences& preferences, PasswordGeneratorKind kind) {
    preferences.setText(preferenceKey, rawValue(kind));
}

}  // namespace passwordGeneratorKind

std::ostream& operator<<(std::ostream& out, PasswordGeneratorKind kind) {
    return out << passwordGeneratorKind::rawValue(kind);
}

PasswordGeneratorModel::PasswordGeneratorModel(QObject* parent) : QObject(parent) {}

// std::string frees its buffer without clearing it, so the last value is overwritten before that
// happens.
PasswordGeneratorModel::~PasswordGeneratorModel() { wipe(value_); }

void PasswordGeneratorModel::setKind(PasswordGeneratorKind value) {
    // The early return also ends the loop of a slot that sets the same value back.
    if (kind_ == value) return;
    kind_ = value;
    Q_EMIT kindChanged();
}
void PasswordGeneratorModel::setLength(int value) {
    if (length_ == value) return;
    length_ = value;
    Q_EMIT lengthChanged();
}
void PasswordGeneratorModel::setIncludesSymbol(bool value) {
    if (includesSymbol_ == value) return;
    includesSymbol_ = value;
    Q_EMIT includesSymbolChanged();
}
void PasswordGeneratorModel::setGroupsOfFour(bool value) {
    if (groupsOfFour_ == value) return;
    groupsOfFour_ = value;
    Q_EMIT groupsOfFourChanged();
}
void PasswordGeneratorModel::setWordCount(int value) {
    if (wordCount_ == value) return;
    wordCount_ = value;
    Q_EMIT wordCountChanged();
}
void PasswordGeneratorModel::setCapitalizes(bool value) {
    if (capitalizes_ == value) return;
    capitalizes_ = value;
    Q_EMIT capitalizesChanged();
}
void PasswordGeneratorModel::setAppendsDigit(bool value) {
    if (appendsDigit_ == value) return;
    appendsDigit_ = value;
    Q_EMIT appendsDigitChanged();
}
void PasswordGeneratorModel::setValue(std::string value) {
    // Compared before wipe(), which destroys the old text. An equal value still takes the place of
    // the old one, only without a signal.
    const bool unchanged = value_ == value;
    wipe(value_);
    value_ = std::move(value);
    if (!unchanged) Q_EMIT valueChanged();
}
void PasswordGeneratorModel::setErrorMessage(std::optional<std::string> value) {
    if (errorMessage_ == value) return;
    errorMessage_ = std::move(value);
    Q_EMIT errorMessageChanged();
}

// The mask is printed even when value_ is empty, so the text does not tell whether a value was
// drawn.
std::string PasswordGeneratorModel::description() const {
    return "PasswordGeneratorModel(value: " + std::string(Entry::passwordMask) + ")";
}

std::ostream& operator<<(std::ostream& out, const PasswordGeneratorModel& model) {
    return out << model.description();
}

void PrintTo(const PasswordGeneratorModel& model, std::ostream* out) { *out << model; }

}  // namespace tirelo
