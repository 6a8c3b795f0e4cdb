/*
 * Turns a block of free text into the url, login, password and comment fields, writes such fields
 * back as text, and builds masked preview rows. analyser cuts the text into lines and hands them
 * in order to one Analyse, which remembers between lines whether it is in the comment, which field
 * awaits its value and which was filled last. Outside the comment, a line is tried as a labelled
 * one, then as an awaited value, then by its shape and place, and joins the comment when nothing
 * fits.
 */
#include "Tirelo/session/TexteLibreDeFiche.h"

#include <deque>
#include <utility>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/readers/SpreadsheetImport.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/text/TextShape.h"

namespace tirelo::TexteLibreDeFiche {

namespace {

// The label words a line may start with; their order decides the word-then-value form.
constexpr std::array<std::string_view, 8> etiquettesConnues = {
    "mot de passe", "identifiant", "password", "login", "lien", "site", "mdp", "url"};

constexpr std::string_view ellipse = "\xE2\x80\xA6";  // …

// The length in bytes of the line break that starts at `i`, or 0. A CR LF pair is one break, so
// a text pasted from Windows does not gain an empty line at each break.
std::size_t longueurDuSaut(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;  // U+0085
    // The third byte decides: the en dash (E2 80 93) and the ellipsis (E2 80 A6) open with the
    // same two bytes and are no breaks.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto d = static_cast<unsigned char>(text[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;  // U+2028, U+2029
    }
    return 0;
}

// Every line, empty ones included: n breaks give n + 1 lines.
std::vector<std::string_view> lignes(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t saut = longueurDuSaut(text, i)) {
            result.push_back(text.substr(start, i - start));
            i += saut;
            start = i;
        } else {
            ++i;
        }
    }
    result.push_back(text.substr(start));
    return result;
}

// "a\t\tb" gives "a", "" and "b": empty cells are kept, and no cell holds a tab, so analyser does
// not cut one twice.
std::vector<std::string_view> cellules(std::string_view ligne) {
    std::vector<std::string_view> result;
    for (std::size_t start = 0;;) {
        std::size_t tab = ligne.find('\t', start);
        result.push_back(ligne.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return result;
        start = tab + 1;
    }
}

// A line holds no line break, so trimming it of White_Space trims only spaces and tabs.
std::string_view sansEspacesAutour(std::string_view ligne) { return text::trimmedView(ligne); }

// The line without the white space at its end, its indentation kept (the line is not blank).
std::string_view sansEspacesALaFin(std::string_view ligne) {
    std::string_view coeur = text::trimmedView(ligne);
    // The trimmed view points into the same buffer, so its offset is the indentation: "  ab " has
    // its core at 2, 2 bytes long, and keeps 4 bytes.
    return ligne.substr(0, static_cast<std::size_t>(coeur.data() - ligne.data()) + coeur.size());
}

bool finitParUnEspace(std::string_view text) {
    if (text.empty()) return false;
    std::string_view coeur = text::trimmedView(text);
    return coeur.empty() || coeur.data() + coeur.size() != text.data() + text.size();
}

// A copy of a piece of the text, which may be its password: overwritten when it goes.
struct Copie {
    std::string texte;
    Copie() = default;
    explicit Copie(std::string t) : texte(std::move(t)) {}
    Copie(const Copie&) = delete;
    Copie& operator=(const Copie&) = delete;
    ~Copie() { wipe(texte); }
};

// The folded form is wiped on return, but the result is a plain string: callers put it in a Copie.
std::string plie(std::string_view text) {
    Copie pliee(text::foldedKey(text));
    return text::lowercasedRoot(pliee.texte);
}

bool estUneEtiquetteConnue(std::string_view label) {
    const Copie cle(plie(sansEspacesAutour(label)));
    for (std::string_view mot : etiquettesConnues)
        if (cle.texte == mot) return true;
    return false;
}

struct LabelledValue {
    EntryField champ;
    std::string_view valeur;
};

bool estUneAdresseWeb(std::string_view text) { return TextShape::looksLikeURL(text); }
bool estUneAdresseMail(std::string_view text) { return TextShape::looksLikeEmail(text); }

// The field a line names and the value written after its label, or none. `ligne` is trimmed.
std::optional<LabelledValue> ligneEtiquetee(std::string_view ligne, bool connuesSeulement) {
    // Tested first, or the colon after an address's scheme would be taken for a separator.
    if (estUneAdresseWeb(ligne)) return std::nullopt;

    struct Candidate {
        std::string_view label, valeur;
    };
    std::vector<Candidate> candidats;
    // Only the first colon or equals sign cuts: "mdp: a=b" leaves "a=b" as the value.
    if (std::size_t pos = ligne.find_first_of(":="); pos != std::string_view::npos)
        candidats.push_back({ligne.substr(0, pos), ligne.substr(pos + 1)});
    // A dash separates only after white space: never at the start, never inside a word.
    for (std::size_t pos = 0; pos < ligne.size(); ++pos) {
        std::size_t longueur = 0;
        if (ligne[pos] == '-')
            longueur = 1;
        else if (ligne.substr(pos, 3) == "\xE2\x80\x93")
            longueur = 3;  // –
        if (longueur == 0 || !finitParUnEspace(ligne.substr(0, pos))) continue;
        // The second choice, for when the label before a colon is refused: "login - a:b" is first
        // tried as "login - a", then as "login" with "a:b". Later dashes stay in the value.
        candidats.push_back({ligne.substr(0, pos), ligne.substr(pos + longueur)});
        break;
    }

    for (const Candidate& candidat : candidats) {
        std::string_view valeur = sansEspacesAutour(candidat.valeur);
        if (connuesSeulement && !estUneEtiquetteConnue(candidat.label)) continue;
        auto champ = SpreadsheetImport::fieldNamed(candidat.label, valeur);
        if (!champ || *champ == EntryField::subject) continue;
        return LabelledValue{*champ, valeur};
    }
    // Inside the comment the looser form below is not tried, so "login perdu" stays comment text.
    if (connuesSeulement) return std::nullopt;

    // "identifiant jdupont": a known word, one space, a value without white space.
    const Copie copie(plie(ligne));
    const std::string& pliee = copie.texte;
    for (std::string_view mot : etiquettesConnues) {
        if (!pliee.starts_with(mot) || pliee.size() <= mot.size() || pliee[mot.size()] != ' ') continue;
        // Folding can change byte lengths, so the word is measured in graphemes and cut from the
        // original line, whose value keeps its case and accents.
        const std::size_t debut = text::graphemePrefix(ligne, text::graphemeCount(mot)).size();
        std::string_view valeur = sansEspacesAutour(ligne.substr(debut));
        if (valeur.empty() || text::containsWhiteSpace(valeur)) continue;
        auto champ = SpreadsheetImport::fieldNamed(mot, valeur);
        if (!champ || *champ == EntryField::subject) continue;
        if (*champ == EntryField::url && !estUneAdresseWeb(valeur)) continue;
        return LabelledValue{*champ, valeur};
    }
    return std::nullopt;
}

// Addresses are excluded, so a second one, its field already filled, goes to the comment and is
// not guessed to be a password.
bool estUnMotSeul(std::string_view ligne) {
    return !ligne.empty() && !text::containsWhiteSpace(ligne) && !estUneAdresseWeb(ligne) &&
           !estUneAdresseMail(ligne);
}

// Whether the next line that is not blank is a bare token too.
bool suiviDUnMotSeul(const std::deque<std::string_view>& suite) {
    for (std::string_view ligne : suite) {
        std::string_view mot = sansEspacesAutour(ligne);
        if (mot.empty()) continue;
        // The first line with text decides alone; "mdp:abc" is one word but labelled, so it does
        // not count.
        return estUnMotSeul(mot) && !ligneEtiquetee(mot, false);
    }
    return false;
}

// A field that is no key answers false, as a filled one does: a label outside the four fields adds
// no fifth key, and a repeated label does not overwrite the first value.
bool champEncoreVide(EntryField champ, const EntryFields& champs) {
    auto it = champs.find(champ);
    return it != champs.end() && it->second.empty();
}

// Reads one text, a line at a time and in order; resultat comes last and takes the fields out of
// it.
class Analyse {
public:
    Analyse() {
        for (EntryField champ : champsDuTexte()) champs_[champ];
    }
    Analyse(const Analyse&) = delete;
    Analyse& operator=(const Analyse&) = delete;
    ~Analyse() {
        for (std::string& ligne : commentaires_) wipe(ligne);
        wipeFields(champs_);
    }

    // Callable on an rvalue only, as it moves the fields out; the comment lines stay here for the
    // destructor to wipe.
    EntryFields resultat() && {
        // Counting one byte per line covers the breaks: "ab", "" and "c" reserve 6 bytes and use
        // 5.
        std::size_t taille = commentaires_.size();
        for (const std::string& ligne : commentaires_) taille += ligne.size();
        Copie commentaire;
        commentaire.texte.reserve(taille);  // grows once: no freed copy of a part of it
        for (std::size_t i = 0; i < commentaires_.size(); ++i) {
            if (i > 0) commentaire.texte += '\n';
            commentaire.texte += commentaires_[i];
        }
        champs_[EntryField::comment] = text::trimmed(commentaire.texte);
        return std::move(champs_);
    }

    void traiterLaLigne(std::string_view ligne, const std::deque<std::string_view>& suite) {
        const std::string_view mot = sansEspacesAutour(ligne);
        if (mot.empty()) {
            // A blank line is kept only under a comment line. It changes no state, so a label and
            // its value may stand apart.
            if (derniereLigneAuCommentaire_) commentaires_.emplace_back();
            return;
        }

        const auto etiquette = ligneEtiquetee(mot, modeCommentaire_);
        // "commentaire" is not among the known words, so inside the comment such a line is not
        // seen as a label and stays whole.
        if (etiquette && etiquette->champ == EntryField::comment) {
            modeCommentaire_ = true;
            champEnAttente_.reset();
            derniereLigneAuCommentaire_ = true;
            dernierChamp_.reset();
            if (!etiquette->valeur.empty()) commentaires_.emplace_back(etiquette->valeur);
            return;
        }
        // A known label ends the comment only while its field is empty; a second "mdp :" line
        // there stays comment text.
        if (etiquette && champEncoreVide(etiquette->champ, champs_)) {
            modeCommentaire_ = false;
            champEnAttente_.reset();
            if (!etiquette->valeur.empty()) {
                champs_[etiquette->champ] = etiquette->valeur;
                dernierChamp_ = etiquette->champ;
            } else {
                champEnAttente_ = etiquette->champ;
                dernierChamp_.reset();
            }
            derniereLigneAuCommentaire_ = false;
            return;
        }

        if (modeCommentaire_) {
            commentaires_.emplace_back(sansEspacesALaFin(ligne));
            derniereLigneAuCommentaire_ = true;
            dernierChamp_.reset();
            return;
        }

        // Outside comment mode the answer above already allowed every label.
        const bool etiquetee = etiquette.has_value();
        // A labelled line gets here when its field is already filled or is not covered; it is not
        // taken as the awaited value, and the wait goes on.
        if (champEnAttente_ && !etiquetee) {
            poser(*champEnAttente_, mot);
            champEnAttente_.reset();
            return;
        }

        if (estUneAdresseWeb(mot) && champEncoreVide(EntryField::url, champs_))
            return poser(EntryField::url, mot);
        if (estUneAdresseMail(mot) && champEncoreVide(EntryField::login, champs_))
            return poser(EntryField::login, mot);
        if (estUnMotSeul(mot) && !etiquetee) {
            // A bare word just after the login is the password from 4 graphemes up: "abcd" is
            // taken, "abc" goes to the comment.
            if (dernierChamp_ == EntryField::login && champEncoreVide(EntryField::password, champs_) &&
                text::graphemeCount(mot) >= 4)
                return poser(EntryField::password, mot);
            // After an address a lone word is ambiguous: it is the login only if another bare word
            // follows, which the rule above may then take as the password.
            if (dernierChamp_ == EntryField::url && champEncoreVide(EntryField::login, champs_) &&
                champEncoreVide(EntryField::password, champs_) && suiviDUnMotSeul(suite))
                return poser(EntryField::login, mot);
        }

        commentaires_.emplace_back(mot);
        derniereLigneAuCommentaire_ = true;
        // Breaks the chain: a word after a comment line is not guessed to be a password.
        dernierChamp_.reset();
    }

    bool modeCommentaire() const { return modeCommentaire_; }

private:
    void poser(EntryField champ, std::string_view valeur) {
        champs_[champ] = valeur;
        dernierChamp_ = champ;
        derniereLigneAuCommentaire_ = false;
    }

    EntryFields champs_;
    std::deque<std::string> commentaires_;  // never moves what it holds
    bool modeCommentaire_ = false;
    bool derniereLigneAuCommentaire_ = false;
    std::optional<EntryField> champEnAttente_;
    std::optional<EntryField> dernierChamp_;
};

}  // namespace

bool operator==(const ChampCompris& a, const ChampCompris& b) {
    return a.champ == b.champ && text::canonicallyEqual(a.texte, b.texte);
}

std::ostream& operator<<(std::ostream& out, const ChampCompris& row) {
    return out << "ChampCompris(" << row.champ << ", " << EntryField::maskedIfSecret(row.champ, row.texte)
               << ")";
}

// The comment has to stay last: it may run over several lines, which analyser reads back as
// comment only once its label has opened that mode.
const std::array<EntryField, 4>& champsDuTexte() {
    static const std::array<EntryField, 4> champs = {EntryField::url, EntryField::login, EntryField::password,
                                                     EntryField::comment};
    return champs;
}

std::string texte(const EntryFields& champs) {
    std::size_t taille = 0;
    // Of the 32 bytes per field, the separator and the break take 4, which leaves 28 for the
    // label.
    for (const auto& [champ, valeur] : champs) taille += valeur.size() + 32;
    std::string result;
    result.reserve(taille);  // grows once: no freed copy of a part of it
    for (EntryField champ : champsDuTexte()) {
        auto it = champs.find(champ);
        if (it == champs.end()) continue;
        std::string_view valeur = text::trimmedView(it->second);
        if (valeur.empty()) continue;
        if (!result.empty()) result += '\n';
        result += champ.label();
        result += " : ";
        result += valeur;
    }
    return result;
}

EntryFields analyser(std::string_view texte) {
    Analyse analyse;
    // These are views: `texte` must outlive the whole loop.
    const auto toutes = lignes(texte);
    std::deque<std::string_view> suite(toutes.begin(), toutes.end());
    while (!suite.empty()) {
        std::string_view ligne = suite.front();
        suite.pop_front();
        // Cells of a spreadsheet row come in as lines of their own, ahead of the rest.
        if (!analyse.modeCommentaire() && ligne.find('\t') != std::string_view::npos) {
            const auto morceaux = cellules(ligne);
            // The cells replace the row at the front: "a\tb" followed by "c" becomes "a", "b",
            // "c". Inside the comment a row is not cut and keeps its tabs.
            suite.insert(suite.begin(), morceaux.begin(), morceaux.end());
            continue;
        }
        analyse.traiterLaLigne(ligne, suite);
    }
    return std::move(analyse).resultat();
}

std::optional<ChampCompris> apercu(EntryField champ, const EntryFields& champs) {
    auto it = champs.find(champ);
    if (it == champs.end()) return std::nullopt;
    const std::string_view valeur = text::trimmedView(it->second);
    if (valeur.empty()) return std::nullopt;
    // Answered before the value is measured or cut: the row shows the fixed mask whatever the
    // password's length.
    if (champ == EntryField::password) return ChampCompris{champ, std::string(secretMask)};

    std::vector<std::string_view> pleines;
    for (std::string_view ligne : lignes(valeur))
        if (!ligne.empty()) pleines.push_back(ligne);
    std::string_view premiere = pleines.front();
    // 60 graphemes are shown whole; 61 are cut to 60 and followed by the ellipsis.
    const bool coupee = text::graphemeCount(premiere) >= 61;
    Copie debut;
    if (coupee) {
        debut.texte = text::graphemePrefix(premiere, 60);
        premiere = debut.texte;
    }
    // Made at its final size: growing would free a copy of a part of it.
    std::string texteVu;
    texteVu.reserve(premiere.size() + ellipse.size());
    texteVu = premiere;
    if (coupee || pleines.size() > 1) texteVu += ellipse;
    return ChampCompris{champ, std::move(texteVu)};
}

std::vector<ChampCompris> champsCompris(const EntryFields& champs) {
    std::vector<ChampCompris> rows;
    rows.reserve(champsDuTexte().size());  // never moved: a comment may hold an unrecognised secret
    for (EntryField champ : champsDuTexte())
        if (auto row = apercu(champ, champs)) rows.push_back(std::move(*row));
    return rows;
}

}  // namespace tirelo::TexteLibreDeFiche
