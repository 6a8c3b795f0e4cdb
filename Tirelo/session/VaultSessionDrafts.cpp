#include "Tirelo/session/VaultSessionDrafts.h"

#include <QLatin1String>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/TexteLibreDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::drafts {

namespace {

constexpr QLatin1StringView enAttente("enregistrementEnAttente");

// What a save writes, taken from the draft as « Enregistrer » was pressed. While it waits for the
// program's listing it is a child of the session, which finds it by name, and goes once made.
class Enregistrement final : public QObject {
public:
    explicit Enregistrement(VaultSession& session) : QObject(&session) { setObjectName(enAttente); }
    ~Enregistrement() override { wipeFields(champs); }

    std::optional<Uuid> ficheID;  // none: a new entry
    std::optional<Uuid> familyID;
    EntryFields champs;
    // The draft it shows in, which it closes once made.
    std::weak_ptr<BrouillonDeFiche> brouillon;
};

Enregistrement* enregistrementEnAttente(VaultSession& session, const Uuid& ficheID) {
    for (QObject* child : session.findChildren<QObject*>(enAttente, Qt::FindDirectChildrenOnly)) {
        auto* waiting = dynamic_cast<Enregistrement*>(child);
        if (waiting && waiting->ficheID == ficheID) return waiting;
    }
    return nullptr;
}

}  // namespace

void ouvrirLaFiche(VaultSession& session, const Uuid& ficheID) {
    const Entry* fiche = session.fiche(ficheID);
    if (!fiche || fiche->isDamaged) return;
    session.setErrorMessage(std::nullopt);
    // The list still shows the entry as it was before its save that waits: the editor shows that
    // save, still waiting, rather than values it would overwrite.
    auto draft = std::make_shared<BrouillonDeFiche>(*fiche);
    if (Enregistrement* waiting = enregistrementEnAttente(session, ficheID)) {
        EntryFields pressed = waiting->champs;
        draft->setChamps(std::move(pressed));
        std::string texte = TexteLibreDeFiche::texte(draft->champs());
        draft->setTexteSansRetouche(texte);
        draft->setTexteLibre(std::move(texte));
        draft->setFamilyID(waiting->familyID);
        draft->setEnregistrementEnAttente(true);
        if (const std::shared_ptr<BrouillonDeFiche> closed = waiting->brouillon.lock())
            closed->setEnregistrementEnAttente(false);
        waiting->brouillon = draft;
    }
    session.setBrouillon(std::move(draft));
}

void nouvelleFiche(VaultSession& session) {
    if (!session.isUnlocked()) return;
    session.setErrorMessage(std::nullopt);
    session.setBrouillon(std::make_shared<BrouillonDeFiche>(std::optional<Uuid>()));
}

namespace {

enum class Ecrit { rien, sansLeDeplacement, tout };

// Writes the fields as the entry `saved` (a new one when none, whose identifier it then holds),
// then files it in its family. A failure becomes the message; when only the move failed, the lists
// show the saved fields, and an entry found gone from the store goes from the lists. After a whole
// write the caller closes the draft, then the lists follow.
Ecrit ecrire(VaultSession& session, Vault& open, const VaultSession::BeforeWriting& before,
             std::optional<Uuid>& saved, const EntryFields& champs, const std::optional<Uuid>& familyID,
             Date moment) {
    if (!saved) {
        try {
            Entry made = open.createEntry(champs, familyID, moment);
            saved = made.id();
            wipeTexts(made);
        } catch (...) {
            session.setErrorMessage(messages::message(std::current_exception()));
            return Ecrit::rien;
        }
        return Ecrit::tout;
    }
    try {
        open.updateEntry(*saved, champs, moment);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        session.setErrorMessage(messages::message(failure));
        // Deleted by another program: the lists drop it now, not at their next relisting. A save
        // that waited ends a job, which a lock asked meanwhile follows: the relisting it may need
        // comes from the event loop, after that lock.
        if (entries::ficheDisparue(failure))
            session.refreshAfter(before, {*saved}, VaultSession::Fallback::afterTheNextWork);
        return Ecrit::rien;
    }
    try {
        open.moveEntry(*saved, familyID, moment);
    } catch (...) {
        // The new fields are saved: the lists must show them, while the draft stays open for
        // another try of the move.
        const std::string failure = messages::message(std::current_exception());
        session.refreshAfter(before, {*saved});
        session.setErrorMessage(failure);
        return Ecrit::sansLeDeplacement;
    }
    return Ecrit::tout;
}

void enregistrerCeQuiAttendait(VaultSession& session, QPointer<Enregistrement> what, std::optional<Date> at);

// Has the save wait for the end of the program's own listing; false when none runs.
bool attendreLaListe(VaultSession& session, QPointer<Enregistrement> what, std::optional<Date> at) {
    return session.afterOwnRelisting([&session, what, at] { enregistrerCeQuiAttendait(session, what, at); });
}

// The save pressed while the program listed: exactly what it took then, whatever draft is open
// now. Its draft is closed if it is still the open one; when it cannot be made, the message says
// that nothing was saved, also once its editor is closed or the vault locked.
void enregistrerCeQuiAttendait(VaultSession& session, QPointer<Enregistrement> what, std::optional<Date> at) {
    if (!what) return;
    // A listing started meanwhile (a write of another program seen by an earlier save).
    if (attendreLaListe(session, what, at)) return;
    const std::unique_ptr<Enregistrement> made(what.data());
    const std::shared_ptr<BrouillonDeFiche> draft = made->brouillon.lock();
    if (draft) draft->setEnregistrementEnAttente(false);
    const bool stillOpen = draft && session.brouillon() == draft;
    const auto notSaved = [&] {
        const std::string reason = session.errorMessage().value_or(std::string(messages::anyError));
        if (reason != messages::diskFull)
            session.setErrorMessage(reason + " " + std::string(messages::nothingSaved));
    };
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return notSaved();
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::optional<Uuid> saved = made->ficheID;
    const Ecrit ecrit = ecrire(session, *open, before, saved, made->champs, made->familyID,
                               at.value_or(session.clock().now()));
    if (ecrit == Ecrit::rien) return notSaved();
    if (ecrit == Ecrit::sansLeDeplacement) return;
    if (stillOpen) session.setBrouillon(nullptr);
    session.refreshAfter(before, {*saved});
}

}  // namespace

void enregistrerLeBrouillon(VaultSession& session, std::optional<Date> at) {
    // The program lists on its own: the save follows, rather than being refused as busy, with the
    // draft's values of now. It waits once.
    if (const std::shared_ptr<BrouillonDeFiche> pressed = session.brouillon()) {
        if (pressed->enregistrementEnAttente()) return;
        if (pressed->aDuContenu()) {
            QPointer<Enregistrement> what = new Enregistrement(session);
            what->ficheID = pressed->ficheID();
            what->familyID = pressed->familyID();
            what->champs = pressed->champsEnregistres();
            what->brouillon = pressed;
            if (attendreLaListe(session, what, at)) {
                session.setErrorMessage(std::nullopt);
                pressed->setEnregistrementEnAttente(true);
                return;
            }
            delete what.data();
        }
    }
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    const std::shared_ptr<BrouillonDeFiche> draft = session.brouillon();
    if (!open) return;
    if (!draft) return;
    const Date moment = at.value_or(session.clock().now());
    draft->appliquerLeTexteLibre();
    if (!draft->aDuContenu()) {
        session.setErrorMessage(messages::message(TireloError::emptyEntry));
        return;
    }
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::optional<Uuid> saved = draft->ficheID();
    if (ecrire(session, *open, before, saved, draft->champs(), draft->familyID(), moment) != Ecrit::tout)
        return;
    session.setBrouillon(nullptr);
    session.refreshAfter(before, {*saved});
}

std::optional<Uuid> enregistrerAvantLesFichiersJoints(VaultSession& session, std::optional<Date> at) {
    const std::shared_ptr<BrouillonDeFiche> draft = session.brouillon();
    if (!draft) return std::nullopt;
    if (draft->ficheID()) return draft->ficheID();
    // The message stays: the files' refusals gather in it.
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked(true);
    if (!open) return std::nullopt;
    const Date moment = at.value_or(session.clock().now());
    draft->appliquerLeTexteLibre();
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::optional<Uuid> created;
    try {
        Entry made = open->createEntry(draft->champs(), draft->familyID(), moment);
        created = made.id();
        wipeTexts(made);
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return std::nullopt;
    }
    draft->setFicheID(created);
    // The files' job follows at once: a relisting job, when one is needed, comes after it.
    session.refreshAfter(before, {*created}, VaultSession::Fallback::afterTheNextWork);
    return created;
}

void closeDraft(VaultSession& session, const std::shared_ptr<BrouillonDeFiche>& draft) {
    const std::shared_ptr<BrouillonDeFiche> open = session.brouillon();
    if (!open || (draft && open != draft)) return;
    open->wipeSecrets();
    session.setBrouillon(nullptr);
}

void askForGeneratedPassword(VaultSession& session) {
    session.setPasswordGeneratorRequest(
        PasswordGeneratorRequest{Uuid::random(), PasswordGeneratorPurpose::composePassword});
}

void composerLeMotDePasse(VaultSession& session, std::string password) {
    // A draft whose save waits keeps the values of its press, which the save alone writes.
    const std::shared_ptr<BrouillonDeFiche> draft = session.brouillon();
    if (draft && !draft->enregistrementEnAttente())
        draft->setChamp(EntryField::password, std::move(password));
}

}  // namespace tirelo::drafts
