#pragma once

#include <QObject>
#include <optional>
#include <ostream>
#include <string>

#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/model/EntryField.h"

namespace tirelo {

// The draft of one entry while its editor is open: the five fields, and the free text that stands
// for the four fields after the subject. A free text that was not edited since it was last written
// from the fields is never parsed back over them. Main thread only.
//
// Each property `x` has a getter `x()`, a setter `setX(value)` and a signal `xChanged()`; the
// setter emits only when the value changes (texts under canonical equivalence). `setChamp`
// changes one field in place and always emits `champsChanged`.
class BrouillonDeFiche final : public QObject {
    Q_OBJECT

public:
    // Identity of a draft whose entry does not exist yet.
    static constexpr std::string_view identiteNeuve = "neuve";

    // A draft of an existing entry, in free-text mode, its text counted as not edited.
    explicit BrouillonDeFiche(const Entry& fiche, QObject* parent = nullptr);
    // An empty draft of a new entry filed in `familyID` (none: no family).
    explicit BrouillonDeFiche(std::optional<Uuid> familyID, QObject* parent = nullptr);
    // Its texts go as zeros, whoever lets the draft go last.
    ~BrouillonDeFiche() override;

    const std::optional<Uuid>& ficheID() const { return ficheID_; }
    void setFicheID(std::optional<Uuid> value);
    // Always holds the five fields, each possibly empty.
    const EntryFields& champs() const { return champs_; }
    void setChamps(EntryFields value);
    void setChamp(EntryField field, std::string value);
    const std::optional<Uuid>& familyID() const { return familyID_; }
    void setFamilyID(std::optional<Uuid> value);
    bool modeTexteActif() const { return modeTexteActif_; }
    void setModeTexteActif(bool value);
    const std::string& texteLibre() const { return texteLibre_; }
    void setTexteLibre(std::string value);
    const std::string& texteSansRetouche() const { return texteSansRetouche_; }
    void setTexteSansRetouche(std::string value);
    // A save pressed while the program lists on its own waits for the listing's end, with the
    // values the draft had then: the editor shows it, and another press adds nothing.
    bool enregistrementEnAttente() const { return enregistrementEnAttente_; }
    void setEnregistrementEnAttente(bool value);

    bool estNouvelle() const { return !ficheID_.has_value(); }
    // The entry identifier's uppercase text, or "neuve".
    std::string id() const;

    // Switches between free-text and field editing, carrying the values across.
    void basculerLeModeTexte();
    // Whether there is anything to save.
    bool aDuContenu() const;
    // The fields the free text stands for: parsed when it was edited, else `champs` without
    // the subject.
    EntryFields champsAEnregistrer() const;
    // In free-text mode, writes those fields into `champs`; the subject is never touched.
    void appliquerLeTexteLibre();
    // The fields a save stores, the free text applied as `appliquerLeTexteLibre` would, the draft
    // left as it is.
    EntryFields champsEnregistres() const;

    // Overwrites the fields and both texts in place, silently: for a draft being dropped at lock.
    void wipeSecrets();

Q_SIGNALS:
    void ficheIDChanged();
    void champsChanged();
    void familyIDChanged();
    void modeTexteActifChanged();
    void texteLibreChanged();
    void texteSansRetoucheChanged();
    void enregistrementEnAttenteChanged();

private:
    // Hands `put` each field the free text sets (never the subject), its value to move from;
    // nothing in fields mode.
    template <class Put>
    void pourChaqueChampDuTexteLibre(Put put) const;

    std::optional<Uuid> ficheID_;
    EntryFields champs_;
    std::optional<Uuid> familyID_;
    bool modeTexteActif_ = true;
    std::string texteLibre_;
    std::string texteSansRetouche_;
    bool enregistrementEnAttente_ = false;
};

// Names the draft's identity and mode, never a value.
std::ostream& operator<<(std::ostream& out, const BrouillonDeFiche& brouillon);
void PrintTo(const BrouillonDeFiche& brouillon, std::ostream* out);

}  // namespace tirelo
