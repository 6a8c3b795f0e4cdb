/*
 * Keeps one entry's editable values in two forms, a map of fields and a free text, and decides
 * which of them counts. `modeTexteActif_` names the form being edited; `texteSansRetouche_` is the
 * free text as last written from the fields, so comparing the two texts tells whether parsing is
 * needed. Leaving text mode and saving both go through `pourChaqueChampDuTexteLibre`, which hands
 * the free text's fields to the draft itself or to a copy. The setters for fields and texts wipe
 * the old value before replacing it.
 */
#include "Tirelo/session/BrouillonDeFiche.h"

#include "Tirelo/session/TexteLibreDeFiche.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

EntryFields emptyFields() {
    EntryFields fields;
    for (EntryField field : EntryField::allCases()) fields[field] = std::string();
    return fields;
}

}  // namespace

BrouillonDeFiche::BrouillonDeFiche(const Entry& fiche, QObject* parent)
    : QObject(parent), ficheID_(fiche.id()), familyID_(fiche.familyID) {
    for (EntryField field : EntryField::allCases()) champs_[field] = fiche.value(field);
    texteLibre_ = TexteLibreDeFiche::texte(champs_);
    texteSansRetouche_ = texteLibre_;
}

BrouillonDeFiche::BrouillonDeFiche(std::optional<Uuid> familyID, QObject* parent)
    : QObject(parent), champs_(emptyFields()), familyID_(familyID) {}

BrouillonDeFiche::~BrouillonDeFiche() { wipeSecrets(); }

void BrouillonDeFiche::setFicheID(std::optional<Uuid> value) {
    if (value == ficheID_) return;
    ficheID_ = value;
    Q_EMIT ficheIDChanged();
}

void BrouillonDeFiche::setChamps(EntryFields value) {
    // Compared first: the wipe below destroys the old values that decide on the signal.
    const bool same = fieldsEqual(value, champs_);
    wipeFields(champs_);  // what it held goes as zeros
    champs_ = std::move(value);
    if (!same) Q_EMIT champsChanged();
}

void BrouillonDeFiche::setChamp(EntryField field, std::string value) {
    std::string& held = champs_[field];
    wipe(held);
    held = std::move(value);
    Q_EMIT champsChanged();
}

void BrouillonDeFiche::setFamilyID(std::optional<Uuid> value) {
    if (value == familyID_) return;
    familyID_ = value;
    Q_EMIT familyIDChanged();
}

void BrouillonDeFiche::setModeTexteActif(bool value) {
    if (value == modeTexteActif_) return;
    modeTexteActif_ = value;
    Q_EMIT modeTexteActifChanged();
}

void BrouillonDeFiche::setTexteLibre(std::string value) {
    // An accented letter spelled composed or decomposed compares equal: the new bytes are kept,
    // but no signal goes out.
    const bool same = text::canonicallyEqual(value, texteLibre_);
    wipe(texteLibre_);
    texteLibre_ = std::move(value);
    if (!same) Q_EMIT texteLibreChanged();
}

void BrouillonDeFiche::setTexteSansRetouche(std::string value) {
    const bool same = text::canonicallyEqual(value, texteSansRetouche_);
    wipe(texteSansRetouche_);
    texteSansRetouche_ = std::move(value);
    if (!same) Q_EMIT texteSansRetoucheChanged();
}

void BrouillonDeFiche::setEnregistrementEnAttente(bool value) {
    if (value == enregistrementEnAttente_) return;
    enregistrementEnAttente_ = value;
    Q_EMIT enregistrementEnAttenteChanged();
}

std::string BrouillonDeFiche::id() const {
    return ficheID_ ? ficheID_->uuidString() : std::string(identiteNeuve);
}

void BrouillonDeFiche::basculerLeModeTexte() {
    if (modeTexteActif_) {
        appliquerLeTexteLibre();
    } else {
        setTexteLibre(TexteLibreDeFiche::texte(champs_));
        setTexteSansRetouche(texteLibre_);
    }
    // Flipped last, because `appliquerLeTexteLibre` does nothing once text mode is off.
    setModeTexteActif(!modeTexteActif_);
}

bool BrouillonDeFiche::aDuContenu() const {
    // The free text does not carry the subject, so it is looked at in both modes.
    const auto subject = champs_.find(EntryField::subject);
    if (subject != champs_.end() && !text::isBlank(subject->second)) return true;
    // The fields can lag behind an edited text, so here the text alone decides.
    if (modeTexteActif_) return !text::isBlank(texteLibre_);
    for (const auto& [field, value] : champs_)
        if (!text::isBlank(value)) return true;
    return false;
}

EntryFields BrouillonDeFiche::champsAEnregistrer() const {
    if (!text::canonicallyEqual(texteLibre_, texteSansRetouche_))
        return TexteLibreDeFiche::analyser(texteLibre_);
    EntryFields fields = champs_;
    fields.erase(EntryField::subject);
    return fields;
}

template <class Put>
void BrouillonDeFiche::pourChaqueChampDuTexteLibre(Put put) const {
    // The texts are not refreshed in fields mode and may be older than the fields, so nothing is
    // handed out.
    if (!modeTexteActif_) return;
    EntryFields parsed = champsAEnregistrer();
    for (auto& [field, value] : parsed) {
        if (field == EntryField::subject) continue;
        put(field, value);
    }
    wipeFields(parsed);  // short values were copied, not moved
}

void BrouillonDeFiche::appliquerLeTexteLibre() {
    // The values come from a separate copy, so `setChamp` may wipe the held one first;
    // `champsChanged` goes out once per field.
    pourChaqueChampDuTexteLibre(
        [this](EntryField field, std::string& value) { setChamp(field, std::move(value)); });
}

EntryFields BrouillonDeFiche::champsEnregistres() const {
    EntryFields fields = champs_;
    pourChaqueChampDuTexteLibre([&fields](EntryField field, std::string& value) {
        // The copy has its own old value to wipe; a field not handed over keeps what `champs_`
        // had.
        std::string& held = fields[field];
        wipe(held);
        held = std::move(value);
    });
    return fields;
}

std::ostream& operator<<(std::ostream& out, const BrouillonDeFiche& brouillon) {
    return out << "BrouillonDeFiche(" << brouillon.id()
               << ", mode: " << (brouillon.modeTexteActif() ? "texte" : "champs") << ")";
}

void PrintTo(const BrouillonDeFiche& brouillon, std::ostream* out) { *out << brouillon; }

// Goes round the setters so that no signal leaves, even from the destructor.
void BrouillonDeFiche::wipeSecrets() {
    wipeFields(champs_);
    wipe(texteLibre_);
    wipe(texteSansRetouche_);
}

}  // namespace tirelo
