/*
 * Reads and writes typed preferences through one QSettings that the object owns. A read looks at
 * the type of the stored variant before converting it, because Qt's own conversions would turn an
 * unsuitable value into false or 0 instead of nothing. Each write ends with sync(), which writes
 * it out without waiting for the event loop.
 */
#include "Tirelo/session/Preferences.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cmath>

namespace tirelo {

namespace {

QString qKey(std::string_view key) {
    // The size is passed because a string_view need not end with a null character.
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

SettingsPreferences::SettingsPreferences(std::unique_ptr<QSettings> settings)
    : settings_(std::move(settings)) {}

// Defaulted here because the header only declares QSettings, and unique_ptr needs the complete
// type to delete it.
SettingsPreferences::~SettingsPreferences() = default;

std::shared_ptr<SettingsPreferences> SettingsPreferences::standard() {
    return std::make_shared<SettingsPreferences>(
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Tirelo", "Tirelo"));
}

std::shared_ptr<SettingsPreferences> SettingsPreferences::atFile(const std::string& path) {
    return std::make_shared<SettingsPreferences>(
        std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat));
}

std::optional<bool> SettingsPreferences::boolean(std::string_view key) const {
    const QVariant value = settings_->value(qKey(key));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // The match is exact: "True" and "1" give nothing.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<double> SettingsPreferences::number(std::string_view key) const {
    const QVariant value = settings_->value(qKey(key));
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float: return value.toDouble();
        case QMetaType::QString: {
            const QString text = value.toString();
            if (text.isEmpty() || text.trimmed() != text) return std::nullopt;
            bool ok = false;
            const double number = text.toDouble(&ok);
            if (!ok || !std::isfinite(number)) return std::nullopt;
            return number;
        }
        default: return std::nullopt;
    }
}

std::optional<std::string> SettingsPreferences::text(std::string_view key) const {
    const QVariant value = settings_->value(qKey(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

void SettingsPreferences::setBoolean(std::string_view key, bool value) {
    settings_->setValue(qKey(key), value);
    settings_->sync();
}

void SettingsPreferences::setNumber(std::string_view key, double value) {
    settings_->setValue(qKey(key), value);
    settings_->sync();
}

void SettingsPreferences::setText(std::string_view key, std::string_view value) {
    // qKey serves for the value too: it decodes UTF-8, and text() encodes back to UTF-8.
    settings_->setValue(qKey(key), qKey(value));
    settings_->sync();
}

void SettingsPreferences::remove(std::string_view key) {
    // QSettings also removes the keys below this one ("a" takes "a/b" with it), and an empty key
    // removes them all.
    settings_->remove(qKey(key));
    settings_->sync();
}

}  // namespace tirelo
