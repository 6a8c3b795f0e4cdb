#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace tirelo {

// The user's preferences: a few values by key. A value that is absent or of another kind reads
// as nothing, and each caller applies its own default.
class Preferences {
public:
    Preferences() = default;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    virtual ~Preferences() = default;

    virtual std::optional<bool> boolean(std::string_view key) const = 0;
    virtual std::optional<double> number(std::string_view key) const = 0;
    virtual std::optional<std::string> text(std::string_view key) const = 0;

    virtual void setBoolean(std::string_view key, bool value) = 0;
    virtual void setNumber(std::string_view key, double value) = 0;
    virtual void setText(std::string_view key, std::string_view value) = 0;
    virtual void remove(std::string_view key) = 0;
};

// Preferences kept by QSettings. An INI file gives every value back as text, so "true" and
// "false" read as booleans and a text that is a whole decimal number reads as a number.
class SettingsPreferences final : public Preferences {
public:
    explicit SettingsPreferences(std::unique_ptr<QSettings> settings);
    ~SettingsPreferences() override;

    // The user's own file (~/.config/Tirelo/Tirelo.conf).
    static std::shared_ptr<SettingsPreferences> standard();
    // An INI file at `path`, for tests and tools.
    static std::shared_ptr<SettingsPreferences> atFile(const std::string& path);

    std::optional<bool> boolean(std::string_view key) const override;
    std::optional<double> number(std::string_view key) const override;
    std::optional<std::string> text(std::string_view key) const override;

    void setBoolean(std::string_view key, bool value) override;
    void setNumber(std::string_view key, double value) override;
    void setText(std::string_view key, std::string_view value) override;
    void remove(std::string_view key) override;

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tirelo
