/*
 * Converts fields to keys, labels and masked text; both directions of the key conversion rest on
 * rawValue(), so a key changes in one place.
 */
#include "TireloCore/model/EntryField.h"

#include "TireloCore/base/Bytes.h"

namespace tirelo {

std::optional<EntryField> EntryField::fromRawValue(std::string_view raw) {
    for (EntryField field : allCases())
        if (field.rawValue() == raw) return field;
    return std::nullopt;
}

std::string_view EntryField::rawValue() const {
    switch (value_) {
        case subject: return "subject";
        case url: return "url";
        case login: return "login";
        case password: return "password";
        case comment: return "comment";
    }
    // Only a value cast from outside the enumerators gets here.
    return {};
}

std::string_view EntryField::label() const {
    switch (value_) {
        // The escapes are the UTF-8 bytes of é, whatever the source file's encoding.
        case subject: return "Libell\xC3\xA9";
        case url: return "URL";
        case login: return "Login";
        case password: return "Mot de passe";
        case comment: return "Commentaire";
    }
    return {};
}

std::string EntryField::maskedIfSecret(EntryField field, std::string_view text) {
    // An empty password gives the mask too, so its absence does not show.
    return field.isSecret() ? std::string(secretMask) : std::string(text);
}

std::ostream& operator<<(std::ostream& out, EntryField field) { return out << field.rawValue(); }

}  // namespace tirelo
