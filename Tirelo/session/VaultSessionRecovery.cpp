/*
 * Creates, removes and hides the vault's recovery code, and builds and prints the sheet that
 * carries it. Creating and removing derive keys off the session's thread from values captured
 * beforehand, then return to the session, where the SessionMoment taken at the start decides
 * whether the result may still be applied. The vault is written first and the session's display
 * state follows, so a failed write leaves that state as it was. Caught errors become a French
 * sentence in the session's errorMessage, and the caller's callback then gets false.
 */
#include "Tirelo/session/VaultSessionRecovery.h"

#include <QPointer>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

// The long date and the short time, in French whatever the process locale.
std::string longDate(Date date) { return text::frenchDateTime(date, text::DateLength::full); }

// The session's way in, for operations that need the vault's key: a vault object locked on its
// own is refused as the locked session is.
std::shared_ptr<Vault> unlockedVaultOrSaySo(VaultSession& session) {
    // A null from the session is passed on as it is; the message is set here only for a vault that
    // is open but locked on its own. Callers therefore need a single null test.
    std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (open && !open->isUnlocked()) {
        session.setErrorMessage(std::string(messages::vaultLocked));
        return nullptr;
    }
    return open;
}

std::string creationLine(Date date) { return std::string(messages::createdOnPrefix) + longDate(date); }

}  // namespace

namespace recovery {

// With a date, the sentence is built around it, and the closing part brings its own leading space
// and colon. Without one, a separate complete sentence is used.
std::string noteDuCodeRestaure(std::optional<Date> creeLe) {
    if (!creeLe) return std::string(messages::restoredCodeWithoutDate);
    return std::string(messages::restoredCodeMadeOn) + longDate(*creeLe) +
           std::string(messages::restoredCodeSheet);
}

// The password first opens a copy of the envelope, and the new code is derived from that opening.
// The random generator is captured by address, so it must outlive the job.
void creerLeCodeDeSecours(VaultSession& session, SecureBytes motDePasse, bool issuDeLaCreation,
                          WhenDone done) {
    const std::shared_ptr<Vault> open = unlockedVaultOrSaySo(session);
    if (!open) return finish(done, false);
    const SessionMoment moment = SessionMoment::of(session);
    runOffThread(
        &session,
        [envelope = open->header().envelope, motDePasse = std::move(motDePasse), kdf = session.kdfParams(),
         random = &session.random()] {
            return Vault::deriveRecoveryCode(Vault::deriveOpening(envelope, motDePasse.view()), kdf, *random);
        },
        [s = &session, moment, issuDeLaCreation, done](Outcome<Vault::NewRecoveryCode> derived) {
            // The session may have moved on during the derivation. The result is then dropped with
            // no message set here, and nothing is written.
            if (!moment.mayApply(*s)) return finish(done, false);
            finish(done, prendreLeCode(*s, std::move(derived), issuDeLaCreation));
        });
}

// Second half of the creation, back on the session. It asks for the unlocked vault again, since
// the one checked before the derivation may have been locked since.
bool prendreLeCode(VaultSession& session, Outcome<Vault::NewRecoveryCode> derived, bool issuDeLaCreation) {
    const std::shared_ptr<Vault> open = unlockedVaultOrSaySo(session);
    if (!open) return false;
    std::string code;
    // Must be taken before the write: listingCurrent then tells whether the lists matched the
    // vault beforehand. Lists that were already stale are not refreshed as if they were current.
    const VaultSession::BeforeWriting before = session.beforeWriting();
    try {
        // Rethrown inside the try so that a failed derivation and a failed write share one message
        // path, and before the value is dereferenced.
        if (derived.error) std::rethrow_exception(derived.error);
        code = open->enableRecoveryCode(*derived.value, session.clock().now());
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return false;
    }
    // Only the header was written: the lists stand, their stamp follows.
    if (before.listingCurrent) session.refreshAfter(before, {});
    session.setCodeDeSecoursAffiche(std::move(code));
    session.setCodeDeSecoursIssuDeLaCreation(issuDeLaCreation);
    session.setAUnCodeDeSecours(true);
    session.setNoteDuCodeRestaure(std::nullopt);
    return true;
}

// Removal needs the password even though the vault is unlocked: disableRecoveryCode takes the
// envelope opened with it.
void supprimerLeCodeDeSecours(VaultSession& session, SecureBytes motDePasse, WhenDone done) {
    const std::shared_ptr<Vault> open = unlockedVaultOrSaySo(session);
    if (!open) return finish(done, false);
    const SessionMoment moment = SessionMoment::of(session);
    runOffThread(
        &session,
        [envelope = open->header().envelope, motDePasse = std::move(motDePasse)] {
            return Vault::deriveOpening(envelope, motDePasse.view());
        },
        [s = &session, moment, done](Outcome<Vault::OpenedEnvelope> opened) {
            // The vault to write is obtained anew through the moment; the pointer checked at the
            // start is not reused.
            const std::shared_ptr<Vault> open = moment.vaultToChange(*s);
            if (!open) return finish(done, false);
            const VaultSession::BeforeWriting before = s->beforeWriting();
            try {
                if (opened.error) std::rethrow_exception(opened.error);
                open->disableRecoveryCode(*opened.value);
            } catch (...) {
                s->setErrorMessage(messages::message(std::current_exception()));
                return finish(done, false);
            }
            if (before.listingCurrent) s->refreshAfter(before, {});
            s->setCodeDeSecoursAffiche(std::nullopt);
            s->setCodeDeSecoursIssuDeLaCreation(false);
            s->setAUnCodeDeSecours(false);
            s->setNoteDuCodeRestaure(std::nullopt);
            finish(done, true);
        });
}

// Changes the display only. The vault's recovery code is kept, and so is the session's flag that
// one exists.
void hideShownCode(VaultSession& session) {
    // The setter overwrites the text it drops.
    session.setCodeDeSecoursAffiche(std::nullopt);
    session.setCodeDeSecoursIssuDeLaCreation(false);
}

bool unlockByCodePossible(VaultSession& session) {
    // While an operation is running, the answer is yes without touching the vault or the store.
    if (session.travail()) return true;
    try {
        if (const std::shared_ptr<Vault>& open = session.vault()) return open->hasRecoveryCode();
        // With no open vault, the stored header decides. A missing header or a failed read gives
        // false.
        const std::optional<VaultHeader> header = session.store()->loadHeader();
        return header && header->recoveryEnvelope.has_value();
    } catch (...) {
        return false;
    }
}

// Gives nine paragraphs in reading order: title, creation line, code, the code's shape, then the
// five instructions.
RecoverySheet feuilleDuCodeDeSecours(std::string_view code, Date date) {
    using Font = RecoverySheetParagraph::Font;
    using Weight = RecoverySheetParagraph::Weight;
    RecoverySheet sheet;
    sheet.paragraphs = {
        {std::string(RecoverySheet::title), Font::system, 24, Weight::semibold, 6},
        {creationLine(date), Font::system, 12, Weight::regular, 36},
        {std::string(code), Font::monospaced, 20, Weight::semibold, 12, true},
        {std::string(messages::codeShape), Font::system, 11, Weight::regular, 36},
    };
    for (std::string_view instruction : messages::recoveryInstructions) {
        sheet.paragraphs.push_back({std::string(instruction), Font::system, 13, Weight::regular, 10});
    }
    return sheet;
}

void imprimerLeCodeDeSecours(VaultSession& session, std::string_view code, Date date) {
    // Without a printer nothing happens, and an earlier error message stays in place.
    if (!session.recoverySheetPrinter()) return;
    // A refusal said for an earlier print would stand for this one.
    session.setErrorMessage(std::nullopt);
    // The dialog answers later: the session may be gone by then.
    QPointer<VaultSession> asked(&session);
    session.recoverySheetPrinter()->print(feuilleDuCodeDeSecours(code, date), [asked] {
        if (asked) asked->setErrorMessage(messages::said(messages::recoverySheetNotSaved));
    });
}

}  // namespace recovery

// --- Text forms: the sheet holds the code, so none shows a paragraph's text ---------------------

std::ostream& operator<<(std::ostream& out, const RecoverySheetParagraph& paragraph) {
    return out << "RecoverySheetParagraph(text: " << secretMask << ", " << paragraph.pointSize
               << " pt, after " << paragraph.spacingAfter << ")";
}

// GoogleTest calls PrintTo to show a value in a failed assertion; going through the operator keeps
// the text masked there too.
void PrintTo(const RecoverySheetParagraph& paragraph, std::ostream* out) { *out << paragraph; }

std::ostream& operator<<(std::ostream& out, const RecoverySheet& sheet) {
    // Only the paragraph count is shown, 9 for a sheet built above.
    return out << "RecoverySheet(paragraphs: " << sheet.paragraphs.size() << ", code: " << secretMask << ")";
}

void PrintTo(const RecoverySheet& sheet, std::ostream* out) { *out << sheet; }

}  // namespace tirelo
