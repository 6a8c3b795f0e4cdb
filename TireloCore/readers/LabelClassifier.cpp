/*
 * Classifies a free-text label by comparing it with fixed lists of French and English words.
 * labelKey reduces the label to plain lower-case words parted by single spaces, the form in which
 * the lists are written. keywordRole looks that key up, first whole and then as a run of words
 * inside a longer label, and reports the role and whether the match was exact. fieldNamed serves a
 * single label with its value: it settles the ambiguous words by the value and leaves the rest to
 * keywordRole, keeping exact matches only.
 */
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/readers/SpreadsheetImport.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/text/TextShape.h"

namespace tirelo::SpreadsheetImport {

namespace {

// Every key is already in label-key form. The lists are searched in this order, each one to its
// end before the next, so "identifiant et mot de passe" names the password.
struct KeywordList {
    ColumnRole role;
    // Views of string literals, which live as long as the program; a view of a temporary string
    // would dangle.
    std::vector<std::string_view> keys;
};

// Built once, on the first call, and shared by later ones. A new key must be in the form labelKey
// produces ("e mail", not "E-mail"), or no label can match it.
const std::vector<KeywordList>& keywordLists() {
    static const std::vector<KeywordList> lists = {
        {ColumnRole::password,
         {"mot de passe", "mots de passe", "motdepasse", "mdp", "password", "passwd", "pass", "pwd", "pw",
          "passe", "passphrase", "phrase de passe", "code secret", "code d acces", "code acces",
          "code confidentiel", "code pin", "pin"}},
        {ColumnRole::login,
         {"nom d utilisateur",
          "nom utilisateur",
          "utilisateur",
          "identifiant",
          "identifiants",
          "ident",
          "id",
          "login",
          "user",
          "username",
          "user name",
          "userid",
          "user id",
          "email",
          "e mail",
          "mail",
          "courriel",
          "adresse de messagerie",
          "pseudo",
          "pseudonyme",
          "numero client",
          "numero de client",
          "n client",
          "no client",
          "numero adherent",
          "numero d adherent",
          "numero de compte",
          "n de compte",
          "numero abonne",
          "numero d abonne"}},
        {ColumnRole::url,
         {"url", "lien", "liens", "link", "site web", "site internet", "adresse web", "adresse internet",
          "adresse du site", "adresse site", "web", "www", "http", "https", "website", "page web"}},
        {ColumnRole::comment,
         {"commentaire", "commentaires", "note",       "notes",       "remarque",    "remarques",
          "observation", "observations", "info",       "infos",       "information", "informations",
          "divers",      "memo",         "detail",     "details",     "precision",   "precisions",
          "comment",     "comments",     "complement", "complements", "autre",       "autres"}},
        {ColumnRole::family,
         {"famille", "categorie", "categories", "dossier", "groupe", "rubrique", "classement", "theme",
          "type", "category", "folder", "group"}},
        {ColumnRole::subject,
         {"libelle", "nom", "titre", "intitule", "service", "services", "application", "appli", "app",
          "organisme", "fournisseur", "societe", "entreprise", "plateforme", "objet", "sujet", "designation",
          "title", "name"}},
    };
    return lists;
}

// Keys that are titles without naming one role; the values under them decide.
const std::unordered_set<std::string_view>& ambiguousWords() {
    // A word added here also needs its own rule in suggestedPlan and in fieldNamed, since its
    // match brings no role.
    static const std::unordered_set<std::string_view> words = {"site",   "sites",   "adresse",    "adresses",
                                                               "compte", "comptes", "description"};
    return words;
}

bool isOneOf(std::string_view key, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), key) != words.end();
}

}  // namespace

// A label may be any cell of the first rows, a password among them: the folded copies are
// overwritten, and the key is made at its size.
std::string labelKey(std::string_view label) {
    std::string accentless = text::foldedKey(label);
    std::string folded = text::lowercasedRoot(accentless);
    wipe(accentless);
    std::string key;
    // Reserved before filling because a string that grows frees its old buffer with the text still
    // in it, out of reach of a later wipe.
    key.reserve(folded.size());
    for (std::string_view run : text::letterAndNumberRuns(folded)) {
        if (!key.empty()) key += ' ';
        key += run;
    }
    // Must follow the loop, whose runs are views into `folded`.
    wipe(folded);
    return key;
}

// Returns nothing for an unknown label, and a match without a role for an ambiguous one. Callers
// must therefore test `role` as well as the match itself.
std::optional<KeywordMatch> keywordRole(std::string_view text) {
    std::string key = labelKey(text);
    // Guards rather than calls to wipe(), since the function returns from several places. Each is
    // declared after its string and so is destroyed before it.
    const WipedAtExit wipedKey(key);
    if (key.empty()) return std::nullopt;
    // Accepted as the whole label only. In the lists, "code" would also match inside "code postal"
    // and make it a password.
    if (key == "code") return KeywordMatch{ColumnRole::password, true};
    std::string padded;
    const WipedAtExit wipedPadded(padded);
    // Room for the key and its two spaces, so that the appends below do not reallocate.
    padded.reserve(key.size() + 2);
    padded += ' ';
    padded += key;
    padded += ' ';
    for (const auto& list : keywordLists()) {
        // The whole key is tried against a list before its parts, so "user name" is an exact login
        // rather than a partial one through "user".
        if (std::find(list.keys.begin(), list.keys.end(), key) != list.keys.end())
            return KeywordMatch{list.role, true};
        for (std::string_view word : list.keys) {
            // The spaces on both sides make it match whole words: " nom " is found in " nom du
            // site " but not in " prenom ".
            std::string paddedWord = " " + std::string(word) + " ";
            if (padded.find(paddedWord) != std::string::npos) return KeywordMatch{list.role, false};
        }
    }
    // Reached when no list matched, and compared with the whole key: "site web" has already been
    // taken as a url, and "adresse postale" gets no match at all.
    if (ambiguousWords().contains(key)) return KeywordMatch{std::nullopt, true};
    return std::nullopt;
}

// Prints the role and the kind of match, not the label. An ambiguous word gives "KeywordMatch(nil,
// exact)".
std::ostream& operator<<(std::ostream& out, const KeywordMatch& match) {
    out << "KeywordMatch(";
    if (match.role)
        out << *match.role;
    else
        out << "nil";
    return out << ", " << (match.exact ? "exact" : "partial") << ")";
}

// Judges one label by its own value, where suggestedPlan weighs a whole column. The ambiguous
// words come first because keywordRole gives them no role, which would end in no field.
std::optional<EntryField> fieldNamed(std::string_view label, std::string_view value) {
    const std::string key = labelKey(label);
    if (isOneOf(key, {"site", "sites"}))
        return TextShape::looksLikeURL(value) ? std::optional(EntryField::url) : std::nullopt;
    if (isOneOf(key, {"adresse", "adresses"})) {
        // The e-mail test comes first, as in suggestedPlan; a postal address passes neither test
        // and names no field.
        if (TextShape::looksLikeEmail(value)) return EntryField::login;
        if (TextShape::looksLikeURL(value)) return EntryField::url;
        return std::nullopt;
    }
    if (isOneOf(key, {"compte", "comptes"})) {
        // A login is taken to be one word: " jdupont " qualifies once trimmed, "Compte courant"
        // does not, nor does a blank value.
        const std::string trimmed = text::trimmed(value);
        if (!trimmed.empty() && !text::containsWhiteSpace(trimmed)) return EntryField::login;
        return std::nullopt;
    }
    // With no other columns to compare with, it is a comment here, whereas suggestedPlan may make
    // it the subject.
    if (key == "description") return EntryField::comment;

    const auto match = keywordRole(label);
    // A partial match is not enough: "nom du site" contains "nom" but names no field. The test of
    // `role` keeps the dereference below valid for a match without one.
    if (!match || !match->exact || !match->role) return std::nullopt;
    switch (*match->role) {
        case ColumnRole::subject: return EntryField::subject;
        case ColumnRole::url: return EntryField::url;
        case ColumnRole::login: return EntryField::login;
        case ColumnRole::password: return EntryField::password;
        case ColumnRole::comment: return EntryField::comment;
        // Reached by a family label such as "dossier", which gives no entry field.
        default: return std::nullopt;
    }
}

}  // namespace tirelo::SpreadsheetImport
