#pragma once

#include <QObject>
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "TireloCore/generators/PassphraseGenerator.h"
#include "TireloCore/generators/PasswordGenerator.h"

namespace tirelo {

class Preferences;

// What the generator window draws.
enum class PasswordGeneratorKind { characters, words };

namespace passwordGeneratorKind {

inline constexpr std::array<PasswordGeneratorKind, 2> allCases = {PasswordGeneratorKind::characters,
                                                                  PasswordGeneratorKind::words};
// "characters" or "words".
std::string_view rawValue(PasswordGeneratorKind kind);
// Only the two exact texts give a kind.
std::optional<PasswordGeneratorKind> fromRawValue(std::string_view raw);

// The kind chosen last, kept across windows and runs.
inline constexpr std::string_view preferenceKey = "generateur.genre";
// The stored text, "characters" when none is stored.
std::string genreRetenu(const Preferences& preferences);
void retenirLeGenre(Preferences& preferences, PasswordGeneratorKind kind);

}  // namespace passwordGeneratorKind

std::ostream& operator<<(std::ostream& out, PasswordGeneratorKind kind);

// What a draw depends on: any change of it draws again.
struct PasswordGeneratorSettings {
    PasswordGeneratorKind kind = PasswordGeneratorKind::characters;
    PasswordGeneratorOptions characters;
    PassphraseOptions words;

    friend bool operator==(const PasswordGeneratorSettings&, const PasswordGeneratorSettings&) = default;
};

// The state of one generator window: its options, the value drawn last and the text of the last
// drawing failure. Each property `x` has `x()`, `setX(value)` and `xChanged()`, emitted only when
// the value changes. Main thread only.
class PasswordGeneratorModel final : public QObject {
    Q_OBJECT

public:
    explicit PasswordGeneratorModel(QObject* parent = nullptr);
    ~PasswordGeneratorModel() override;

    PasswordGeneratorKind kind() const { return kind_; }
    void setKind(PasswordGeneratorKind value);
    int length() const { return length_; }
    void setLength(int value);
    bool includesSymbol() const { return includesSymbol_; }
    void setIncludesSymbol(bool value);
    bool groupsOfFour() const { return groupsOfFour_; }
    void setGroupsOfFour(bool value);
    int wordCount() const { return wordCount_; }
    void setWordCount(int value);
    bool capitalizes() const { return capitalizes_; }
    void setCapitalizes(bool value);
    bool appendsDigit() const { return appendsDigit_; }
    void setAppendsDigit(bool value);
    const std::string& value() const { return value_; }
    // The replaced value is overwritten first.
    void setValue(std::string value);
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);

    PasswordGeneratorOptions characterOptions() const { return {length_, includesSymbol_, groupsOfFour_}; }
    PassphraseOptions passphraseOptions() const { return {wordCount_, capitalizes_, appendsDigit_}; }
    PasswordGeneratorSettings settings() const { return {kind_, characterOptions(), passphraseOptions()}; }

    // "PasswordGeneratorModel(value: ••••••••)": never the value nor the options.
    std::string description() const;

Q_SIGNALS:
    void kindChanged();
    void lengthChanged();
    void includesSymbolChanged();
    void groupsOfFourChanged();
    void wordCountChanged();
    void capitalizesChanged();
    void appendsDigitChanged();
    void valueChanged();
    void errorMessageChanged();

private:
    PasswordGeneratorKind kind_ = PasswordGeneratorKind::characters;
    int length_ = 20;
    bool includesSymbol_ = false;
    bool groupsOfFour_ = false;
    int wordCount_ = 6;
    bool capitalizes_ = false;
    bool appendsDigit_ = false;
    std::string value_;
    std::optional<std::string> errorMessage_;
};

std::ostream& operator<<(std::ostream& out, const PasswordGeneratorModel& model);
void PrintTo(const PasswordGeneratorModel& model, std::ostream* out);

}  // namespace tirelo
