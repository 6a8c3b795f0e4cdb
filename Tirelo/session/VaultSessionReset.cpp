/*
 * Destroys the local vault after a chain of checks, and words what a reset would lose or why it is
 * refused. The inventory of the store decides which path runs: an open vault proves the password
 * before the destructive job starts, while one of another format has it proven inside that job.
 * Both paths hand a destroy function to one worker routine, which fills a shared result that the
 * main thread then turns into a stage, a message and an answer. A refused password or safety copy
 * leaves the session and the kept key alone; other failures of the job lock the session and have
 * the key erased.
 */
#include "Tirelo/session/VaultSessionReset.h"

#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/backup/ResetError.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

std::ostream& operator<<(std::ostream& out, const InventaireDeLaRemise& inventaire) {
    using Kind = InventaireDeLaRemise::Kind;
    switch (inventaire.cas) {
        case Kind::ouvert:
            return out << "ouvert(secrets: " << inventaire.secrets << ", familles: " << inventaire.familles
                       << ", fichiersJoints: " << inventaire.fichiersJoints << ")";
        case Kind::formatIllisible:
            return out << "formatIllisible(secrets: " << inventaire.secrets
                       << ", familles: " << inventaire.familles
                       << ", fichiersJoints: " << inventaire.fichiersJoints << ")";
        case Kind::aOuvrirDAbord: return out << "aOuvrirDAbord";
        case Kind::contenuIllisible: return out << "contenuIllisible";
    }
    // Reached when cas holds a value outside the enumerators: nothing is written, but the stream
    // is still returned for chaining.
    return out;
}

namespace reset {

using messages::said;

namespace {

// A reset that failed past its first checks: the session locked, the stage the store now
// implies (assigned only when it differs), and the message last so that it stays.
void endAfterFailure(VaultSession& session, std::string text, bool keyGone) {
    access::lock(session, false);
    session.setStage(session.stageFromHeader());
    // The extra sentence is appended to the failure's text because a second setErrorMessage would
    // replace the first reason.
    if (!keyGone) text += " " + std::string(messages::keptKeyNotErased);
    session.setErrorMessage(std::move(text));
}

}  // namespace

// The counts are taken before the stage is looked at, so one unreadable record list gives
// contenuIllisible even when the vault is open.
InventaireDeLaRemise inventaireDeLaRemise(VaultSession& session) {
    std::int64_t lines = 0;
    std::int64_t families = 0;
    std::int64_t attachments = 0;
    try {
        VaultStore& store = *session.store();
        lines = static_cast<std::int64_t>(store.loadLines().size());
        families = static_cast<std::int64_t>(store.loadFamilies().size());
        attachments = static_cast<std::int64_t>(store.loadAttachments().size());
    } catch (...) {
        return InventaireDeLaRemise::contenuIllisible();
    }
    // Both conditions must hold: a session whose stage says unlocked but which is not unlocked
    // falls through to the header test below, like a closed one.
    if (session.stage() == VaultSession::Stage::unlocked && session.isUnlocked())
        return InventaireDeLaRemise::ouvert(lines, families, attachments);
    std::optional<VaultHeader> header;
    try {
        header = session.store()->loadHeader();
    } catch (...) {
        return InventaireDeLaRemise::aOuvrirDAbord();
    }
    // A closed vault in the current format, or a store without a header, must be opened first. For
    // a header of another version, the three counts are reported and a reset is allowed.
    if (!header || header->version == VaultHeader::currentVersion)
        return InventaireDeLaRemise::aOuvrirDAbord();
    return InventaireDeLaRemise::formatIllisible(lines, families, attachments);
}

// The default covers ouvert and formatIllisible, the two cases for which resetPossible() is true,
// so an empty result here and resetPossible() agree. A new Kind must be added to both.
std::optional<std::string> raisonDIndisponibilite(const InventaireDeLaRemise& inventaire) {
    switch (inventaire.cas) {
        case InventaireDeLaRemise::Kind::aOuvrirDAbord: return said(messages::resetNothingProvable);
        case InventaireDeLaRemise::Kind::contenuIllisible: return said(messages::resetContentUnreadable);
        default: return std::nullopt;
    }
}

std::optional<std::string> raisonDIndisponibiliteDeLaRemise(VaultSession& session) {
    return raisonDIndisponibilite(inventaireDeLaRemise(session));
}

std::optional<std::string> avertissement(const InventaireDeLaRemise& inventaire) {
    if (!inventaire.resetPossible()) return std::nullopt;
    // The sum decides both the wording and the verb: 1 secret, 0 families and 0 attachments give 1
    // and " va"; 2, 1 and 0 give 3 and " vont". A total of 0 has its own message, since there is
    // nothing to enumerate.
    const std::int64_t total = inventaire.secrets + inventaire.familles + inventaire.fichiersJoints;
    if (total < 1) return said(messages::resetNothingToDestroy);
    return messages::enumeration(inventaire.secrets, inventaire.familles, inventaire.fichiersJoints) +
           (total == 1 ? " va" : " vont") + " disparaître.";
}

std::optional<std::string> avertissementDeRemiseAZero(VaultSession& session) {
    return avertissement(inventaireDeLaRemise(session));
}

// The mark alone is not enough: once the session leaves the first-run stage, the confirmation
// stops appearing even if the mark is still set.
std::optional<std::string> messageApresRemiseAZero(const VaultSession& session) {
    if (session.hasResetVault() && session.stage() == VaultSession::Stage::firstRun)
        return said(messages::resetDone);
    return std::nullopt;
}

bool phraseConvient(std::string_view phrase) {
    // QString::trimmed removes exactly the white space and line breaks the rule names, no-break
    // space included; nothing inside is touched.
    const QString typed = QString::fromUtf8(phrase.data(), static_cast<qsizetype>(phrase.size())).trimmed();
    // The comparison is exact and case-sensitive, so a difference in capitals, accents or inner
    // spacing refuses the phrase.
    return typed == QString::fromUtf8(messages::resetPhrase.data(),
                                      static_cast<qsizetype>(messages::resetPhrase.size()));
}

bool effacerLaCleGardee(KeyCache& keychain) {
    keychain.deleteKey();
    // The answer comes from asking the cache again after the deletion, so a deletion that had no
    // effect is reported as false.
    return !keychain.hasKey();
}

namespace {

// Failures after which the vault is as it was, its kept key included.
bool changedNothing(const std::exception_ptr& failure) {
    // No failure means the reset went through, so the vault did change: false here leads the
    // worker to erase the kept key.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TireloError& error) {
        // Must stay in step with afterTheReset: the failures accepted here are the ones that end
        // there with a message and no lock. If the two differed, a session left as it was could
        // lose its kept key.
        return error == TireloError::wrongPassword;
    } catch (const BackupError& error) {
        return error.refusedTheSafetyCopy();
    } catch (...) {
        return false;
    }
}

// What follows the core's reset, on the main thread, by its outcome; true when the vault was
// destroyed.
bool afterTheReset(VaultSession& session, const ResetOutcome& outcome, const std::exception_ptr& failure,
                   bool keyGone) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TireloError& error) {
            if (error == TireloError::wrongPassword) {
                session.setErrorMessage(said(messages::resetWrongPassword));
                // Returns before any lock or stage change, so the user can try another password
                // from the same state.
                return false;
            }
            endAfterFailure(session, messages::message(error), keyGone);
        } catch (const BackupError& error) {
            if (error.refusedTheSafetyCopy())
                session.setErrorMessage(messages::message(error));
            else
                endAfterFailure(session, messages::message(error), keyGone);
        } catch (const ResetError& interrupted) {
            // This error carries the path of a safety copy already made. It is stored so that the
            // session can still point to that copy although the reset did not complete.
            session.setResetSafetyCopyPath(interrupted.safetyCopyPath());
            endAfterFailure(session, messages::message(failure), keyGone);
        } catch (...) {
            endAfterFailure(session, messages::message(failure), keyGone);
        }
        return false;
    }

    // Tells the session that its store was replaced, so work that compares the store generation,
    // such as a restore waiting for the cloud, gives up.
    session.noteStoreReplaced();
    session.setResetSafetyCopyPath(outcome.safetyCopy.string());
    access::lock(session, false);
    session.setHasResetVault(true);
    session.setStage(VaultSession::Stage::firstRun);
    std::optional<std::string> text = messages::copyLeftOut(outcome.omitted);
    // A successful reset can still leave a message: what the copy left out, the key that remains,
    // or both joined by a space. With neither, no message is set.
    if (!keyGone)
        text =
            text ? *text + " " + std::string(messages::keptKeyNotErased) : said(messages::keptKeyNotErased);
    if (text) session.setErrorMessage(std::move(text));
    return true;
}

// The core's reset (the safety copy, the store emptied in one commit) and the kept key's erasure
// run on a worker that holds the store alone; `destroy` touches nothing of the session. The rest
// follows on the main thread, then `done`.
void runTheReset(VaultSession& session, std::function<ResetOutcome()> destroy, WhenDone done) {
    struct WorkerResult {
        ResetOutcome outcome;
        std::exception_ptr failure;
        bool keyGone = true;
    };
    // Shared by the two callbacks: the worker writes it and the main thread reads it once the work
    // has ended. The failure travels in it too, since the completion ignores its own exception
    // argument.
    auto issue = std::make_shared<WorkerResult>();
    QPointer<VaultSession> weak(&session);
    const bool started = work::start(
        session, BackgroundWork::Kind::reset, false,
        [destroy = std::move(destroy), keychain = session.keychain(), issue](WorkProgress&) {
            // The failure is caught here so that the decision about the kept key, which depends on
            // its kind, can still be taken on the worker.
            try {
                issue->outcome = destroy();
            } catch (...) {
                issue->failure = std::current_exception();
            }
            // The kept key belonged to the vault that is gone, or may be.
            if (!changedNothing(issue->failure)) issue->keyGone = effacerLaCleGardee(*keychain);
        },
        [weak, issue, done](std::exception_ptr) {
            if (!weak) return finish(done, false);
            finish(done, afterTheReset(*weak, issue->outcome, issue->failure, issue->keyGone));
        });
    if (!started) finish(done, false);
}

}  // namespace

void remettreAZero(VaultSession& session, SecureBytes motDePasse, std::string_view phrase, WhenDone done) {
    // The previous attempt's message and copy path are cleared before the first refusal, so
    // neither can be mistaken for a result of this call.
    session.setErrorMessage(std::nullopt);
    session.setResetSafetyCopyPath(std::nullopt);
    if (work::refuseWhileRunning(session)) return finish(done, false);

    InventaireDeLaRemise inventaire = inventaireDeLaRemise(session);
    if (auto reason = raisonDIndisponibilite(inventaire)) {
        session.setErrorMessage(std::move(reason));
        return finish(done, false);
    }
    if (!phraseConvient(phrase)) {
        session.setErrorMessage(said(messages::resetPhraseWrong));
        return finish(done, false);
    }
    // The store may have changed since the first look.
    inventaire = inventaireDeLaRemise(session);
    if (auto reason = raisonDIndisponibilite(inventaire)) {
        session.setErrorMessage(std::move(reason));
        return finish(done, false);
    }

    // Taken before the derivation leaves the main thread; both continuations ask it whether they
    // may still apply, and answer false without touching the vault if not.
    const SessionMoment moment = SessionMoment::of(session);
    if (inventaire.cas == InventaireDeLaRemise::Kind::formatIllisible) {
        // The password is proven against the stored envelope; the core reads the header again
        // before it destroys anything.
        std::optional<VaultHeader> header;
        try {
            header = session.store()->loadHeader();
            // A header that has vanished since the inventory is turned into an error, so that it
            // takes the same way out as one that fails to load.
            if (!header) throw TireloError::corruptedData;
        } catch (...) {
            // Ends as a failure of the core's reset would.
            const std::exception_ptr failure = std::current_exception();
            // The destroy function just rethrows the captured error, so nothing is destroyed, but
            // the shared routine still handles the kept key, the lock and the message.
            runTheReset(
                session, [failure]() -> ResetOutcome { std::rethrow_exception(failure); },
                [done](bool) { finish(done, false); });
            return;
        }
        runOffThread(
            &session,
            [envelope = header->envelope, motDePasse = std::move(motDePasse)] {
                return Vault::deriveOpening(envelope, motDePasse.view());
            },
            [s = &session, moment, done](Outcome<Vault::OpenedEnvelope> opened) {
                if (!moment.mayApply(*s)) return finish(done, false);
                // The job is stored in a std::function, which needs a copyable callable; holding
                // the result through a shared pointer meets that whatever the result's own type
                // allows.
                auto kept = std::make_shared<Outcome<Vault::OpenedEnvelope>>(std::move(opened));
                runTheReset(
                    *s,
                    [kept, store = s->store(), rescue = s->dossierDeSecours()] {
                        // A failed derivation is rethrown inside the job, so a wrong password is
                        // told apart from other errors by changedNothing and afterTheReset, unlike
                        // on the open-vault path.
                        if (kept->error) std::rethrow_exception(kept->error);
                        return Vault::reset(*store, *kept->value, rescue);
                    },
                    done);
            });
        return;
    }
    // This owning pointer is captured by the derivation's continuation and then by the job, so the
    // vault object lives until its reset has run, even if the session lets go of it.
    const std::shared_ptr<Vault> vault = session.vault();
    if (!vault) {
        session.setErrorMessage(said(messages::resetNeedsOpenVault));
        return finish(done, false);
    }
    runOffThread(
        &session,
        [envelope = vault->header().envelope, motDePasse = std::move(motDePasse)] {
            return Vault::deriveOpening(envelope, motDePasse.view());
        },
        [s = &session, moment, vault, done](Outcome<Vault::OpenedEnvelope> opened) {
            if (!moment.mayApply(*s)) return finish(done, false);
            // Any failure of the check is a refused password, as the one-step check has it.
            if (opened.error || !vault->opens(*opened.value)) {
                // Refused before runTheReset is called, so the store is not taken and the kept key
                // stays.
                s->setErrorMessage(said(messages::resetWrongPassword));
                return finish(done, false);
            }
            runTheReset(
                *s, [vault, rescue = s->dossierDeSecours()] { return vault->reset(rescue); }, done);
        });
}

}  // namespace reset
}  // namespace tirelo
