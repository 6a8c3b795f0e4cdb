/*
 * Tests one entry's card: its folded header, the body chosen from the entry's fields, the buttons
 * shown on hover, links, reveal and copy, the file count and the context menu. What is unfolded or
 * revealed lives in the session, not in the card, so a test changes the session, calls settle()
 * and then looks at the widgets. Pointers to child widgets are often fetched again after settle(),
 * since a change may replace them. Requests to delete an entry or open a link leave the card
 * through callbacks, which the fixture merely records.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/views/CarteDeFiche.h"
#include "tests/app/views/EntriesFixture.h"

namespace tirelo::test {
namespace {

// Eight bullets whatever the password: the one used below has twelve characters, so the mask gives
// no hint of the length.
const QString mask = QStringLiteral("••••••••");

class CarteDeFicheTest : public EntriesFixture {
protected:
    // Builds a card whose callbacks write to this fixture's fields, so a deletion request removes
    // nothing by itself. The session and the clipboard are the fixture's own, shared by the cards
    // of one test.
    CarteDeFiche* card(const Entry& fiche, bool montrerLaFamille = false) {
        CarteDeFiche::Services services;
        services.demanderLaSuppression = [this](const Uuid& id) { suppression = id; };
        services.ouvrirLeLien = [this](const QUrl& url) { liens.push_back(url); };
        CarteDeFiche* made =
            keep(new CarteDeFiche(session(), presse, fiche.id(), montrerLaFamille, services));
        // No layout sizes the card here. This height fits the state at construction; a test that
        // unfolds the card and then measures it has to resize it again.
        made->resize(640, made->sizeHint().height());
        return made;
    }
    // This is a toggle, not a setter: called on an entry that is already unfolded, it folds it.
    // settle() then lets the card catch up with the session.
    void unfold(const Entry& fiche) {
        entries::basculerLeDepliage(session(), fiche.id());
        settle();
    }
    // Sends the events straight to the widget, so the result does not depend on where the real
    // pointer is. sendEvent delivers at once, but the tests still settle before reading geometry.
    static void hover(QWidget* widget, bool in) {
        if (in) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }
    // The placeholder tells a missing label from an empty one in failure messages. Inside this
    // class the name hides the one-argument text() used by the sidebar tests, so QStrings are
    // compared directly here.
    static QString text(QObject* root, const char* name) {
        QLabel* label = root->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<absent>");
    }

    // Stays empty until a card asks for a deletion, then holds the id of the entry concerned.
    std::optional<Uuid> suppression;
    std::vector<QUrl> liens;
};

// Hover buttons must take their room in advance: showing them may not shift the title or the
// value, nor change the card's size.
TEST_F(CarteDeFicheTest, TheHeaderTogglesAndHoverMovesNothing) {
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::login, "marie"}});
    CarteDeFiche* c = card(fiche);
    EXPECT_EQ(text(c, "titre"), "Banque");
    EXPECT_EQ(symbol(child<QLabel>(c, "chevron")), "chevron.right");

    QTest::mouseClick(child<QWidget>(c, "ligneDeTete"), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_TRUE(session().secretsDeplies().contains(fiche.id()));
    settle();
    EXPECT_EQ(symbol(child<QLabel>(c, "chevron")), "chevron.down");
    // The unfolded card needs more height. Measured at the folded height, the rows would be
    // squeezed and the geometry compared below would mean little.
    c->resize(640, c->sizeHint().height());
    settle();

    hover(c, false);  // the click brought the pointer in
    settle();
    // These pointers are kept through the hover, so entering and leaving must show and hide the
    // same widgets rather than rebuild them.
    auto* boutons = child<QWidget>(c, "boutonsDeSurvol");
    auto* copie = child<QToolButton>(c, "copier_login");
    auto* titre = child<QLabel>(c, "titre");
    auto* valeur = child<QLabel>(c, "valeur_login");
    EXPECT_FALSE(boutons->isVisible());
    EXPECT_FALSE(copie->isVisible());
    const QRect avantTitre = titre->geometry(), avantValeur = valeur->geometry();
    const QSize avant = c->sizeHint();

    hover(c, true);
    settle();
    EXPECT_TRUE(c->survolee());
    EXPECT_TRUE(boutons->isVisible());
    EXPECT_TRUE(copie->isVisible());
    EXPECT_EQ(titre->geometry(), avantTitre);
    EXPECT_EQ(valeur->geometry(), avantValeur);
    EXPECT_EQ(c->sizeHint(), avant);

    hover(c, false);
    settle();
    EXPECT_FALSE(boutons->isVisible());
    EXPECT_EQ(titre->geometry(), avantTitre);
}

// Damage decides first, then the presence of a login or a password; an entry with neither gets the
// plain list. The password-only case shows that a login is not required for the detailed body.
TEST_F(CarteDeFicheTest, TheBodyThatApplies) {
    struct Case {
        const char* name;
        EntryFields fields;
        bool damaged;
        const char* body;
    };
    const Case cases[] = {
        {"damaged", {{EntryField::subject, "x"}}, true, "corpsIllisible"},
        {"no identifiers",
         {{EntryField::subject, "Note"}, {EntryField::comment, "à lire"}},
         false,
         "listeSimple"},
        {"with a login", {{EntryField::subject, "Banque"}, {EntryField::login, "marie"}}, false, "details"},
        {"with a password only", {{EntryField::password, "s3cret"}}, false, "details"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Entry fiche = add(k.fields);
        if (k.damaged) {
            // add() stores an intact entry, so a copy is marked as damaged and put into the
            // session as its whole list.
            fiche.isDamaged = true;
            fiche.updatedAt = Date(999);
            session().setFiches({fiche});
        }
        CarteDeFiche* c = card(fiche);
        unfold(fiche);
        // Looks for the three names each time, so a second body left beside the right one fails
        // too. The std::string makes this a comparison of characters, not of pointers.
        for (const char* body : {"corpsIllisible", "listeSimple", "details"})
            EXPECT_EQ(c->findChild<QWidget*>(QString::fromLatin1(body)) != nullptr,
                      std::string(body) == k.body)
                << body;
        // Folds the entry again so that the next case starts with nothing unfolded.
        entries::basculerLeDepliage(session(), fiche.id());
    }
}

TEST_F(CarteDeFicheTest, ALongLabelEndsInAnEllipsisInTheTitleAndWrapsInItsRow) {
    const std::string label =
        "Un libellé vraiment très très long pour une fiche de banque en ligne avec beaucoup de mots";
    Entry fiche = add({{EntryField::subject, label}, {EntryField::login, "alice"}});
    CarteDeFiche* c = card(fiche);
    unfold(fiche);
    // A wrapped label makes the height depend on the width, so the height is asked for 480 and not
    // taken from sizeHint().
    c->resize(480, c->heightForWidth(480));
    c->show();
    settle();
    auto* titre = c->findChild<QLabel*>(QStringLiteral("titre"));
    ASSERT_TRUE(titre);
    // The label keeps the whole string and shortens it when painting, so text() cannot show the
    // ellipsis. The test repeats the elision below with the label's own font and inner width.
    EXPECT_EQ(titre->text(), QString::fromStdString(label));
    // Maps the title's right edge into the card's coordinates; a title that refused to shrink
    // would stick out past the card.
    EXPECT_LE(titre->mapTo(c, QPoint(titre->width(), 0)).x(), c->width());
    const QString drawn =
        titre->fontMetrics().elidedText(titre->text(), Qt::ElideRight, titre->contentsRect().width());
    EXPECT_TRUE(drawn.endsWith(QStringLiteral("…"))) << drawn.toStdString();

    auto* valeur = c->findChild<QLabel*>(QStringLiteral("valeur_subject"));
    ASSERT_TRUE(valeur);
    EXPECT_LE(valeur->mapTo(c, QPoint(valeur->width(), 0)).x(), c->width());
    EXPECT_GE(valeur->height(), valeur->heightForWidth(valeur->width()));
    // With a line height of 17 the bound is 2 * 17 - 2 = 32: one line of 17 fails and two lines of
    // 34 pass, with two pixels of tolerance.
    EXPECT_GT(valeur->height(), 2 * valeur->fontMetrics().height() - 2);  // on two lines at least
}

TEST_F(CarteDeFicheTest, ThePlainListAndTheDamagedNotice) {
    const Entry note = add({{EntryField::subject, "Note"}, {EntryField::comment, "à lire"}});
    attach(file("a.txt"), note.id(), Date(1));
    CarteDeFiche* c = card(note);
    unfold(note);
    EXPECT_EQ(text(c, "ligneDeChamp_subject"), "Libellé : Note");
    EXPECT_EQ(text(c, "ligneDeChamp_comment"), "Commentaire : à lire");
    EXPECT_EQ(c->findChildren<QToolButton*>(QRegularExpression("^copier")).size(), 0);
    // The entry does have a file attached above, so this shows that the plain list leaves the
    // count out, not that there is nothing to count.
    EXPECT_EQ(c->findChild<QLabel*>("nombreDeFichiers"), nullptr);

    Entry damaged = add({{EntryField::subject, "x"}});
    damaged.isDamaged = true;
    damaged.updatedAt = Date(999);
    session().setFiches({damaged});
    CarteDeFiche* d = card(damaged);
    unfold(damaged);
    EXPECT_EQ(text(d, "avis"), "Secret illisible : la donnée est abîmée.");
    // An unreadable entry cannot be edited, neither from the card nor from its menu, but it can
    // still be deleted.
    EXPECT_FALSE(child<QToolButton>(d, "modifier")->isEnabled());
    QMenu* menu = d->menuContextuel();
    EXPECT_FALSE(child<QAction>(menu, "modifier")->isEnabled());
    EXPECT_TRUE(child<QAction>(menu, "supprimer")->isEnabled());
    // The test deletes the menu itself once its actions have been read.
    delete menu;
}

// The scheme decides, not the look of the address: ftp counts as well as https, while a bare host
// name stays text. The first address carries an ampersand and percent-encoded angle brackets,
// which must come through unchanged.
TEST_F(CarteDeFicheTest, AnAddressWithASchemeIsALink) {
    struct Case {
        const char* url;
        bool link;
    };
    for (const Case& k : {Case{"https://banque.exemple.fr/compte?a=1&b=%3Cb%3E", true},
                          Case{"banque.exemple.fr", false}, Case{"ftp://depot.exemple.fr", true}}) {
        SCOPED_TRACE(k.url);
        const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::url, k.url}});
        CarteDeFiche* c = card(fiche);
        unfold(fiche);
        QLabel* valeur = child<QLabel>(c, "valeur_url");
        // The cast gives null for an ordinary label, so one lookup by name serves both kinds of
        // row.
        auto* lien = qobject_cast<ElidedLink*>(valeur);
        EXPECT_EQ(lien != nullptr, k.link);
        if (lien) {
            EXPECT_EQ(lien->titre(), QString::fromUtf8(k.url));
            // The list belongs to the fixture and outlives one case; without clearing it the
            // second link would find two entries.
            liens.clear();
            Q_EMIT lien->linkActivated(QStringLiteral("https://ailleurs.example"));
            ASSERT_EQ(liens.size(), 1u);
            EXPECT_EQ(liens[0], QUrl(QString::fromUtf8(k.url)));  // the stored address, not the markup's
        } else {
            EXPECT_EQ(valeur->text(), QString::fromUtf8(k.url));
            // Plain text keeps stored characters from being read as markup, and here, unlike in
            // the password row, the mouse may select them.
            EXPECT_EQ(valeur->textFormat(), Qt::PlainText);
            EXPECT_TRUE(valeur->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
        entries::basculerLeDepliage(session(), fiche.id());
    }
}

// Follows one password through reveal, lock, unlock and copy. Its ampersand and tag would come out
// altered if a label or the clipboard treated it as rich text.
TEST_F(CarteDeFicheTest, RevealAndCopyGoThroughTheSessionAndTheSecretClipboard) {
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::password, "s3cret & <b>"}});
    CarteDeFiche* c = card(fiche);
    unfold(fiche);
    QLabel* valeur = child<QLabel>(c, "valeur_password");
    EXPECT_EQ(valeur->text(), mask);
    // Never selectable: a mouse selection would land in the primary selection.
    EXPECT_FALSE(valeur->textInteractionFlags() & Qt::TextSelectableByMouse);
    QToolButton* reveler = child<QToolButton>(c, "reveler");
    EXPECT_EQ(symbol(reveler), "eye");
    EXPECT_EQ(reveler->toolTip(), "Révéler");

    reveler->click();
    // Revealing writes the clear value into the session; the card then draws from there. The
    // button itself changes nothing but this set.
    EXPECT_EQ(session().revealedValues(),
              (std::unordered_set<RevealedValue>{{fiche.id(), std::nullopt, "s3cret & <b>"}}));
    settle();
    valeur = child<QLabel>(c, "valeur_password");
    EXPECT_EQ(valeur->text(), "s3cret & <b>");
    EXPECT_FALSE(valeur->textInteractionFlags() & Qt::TextSelectableByMouse);
    reveler = child<QToolButton>(c, "reveler");
    EXPECT_EQ(symbol(reveler), "eye.slash");
    EXPECT_EQ(reveler->toolTip(), "Masquer");

    // A lock takes the value out of the card at once.
    access::lock(session(), false);
    // This pointer dates from before the lock and is read without settle(): the label must be
    // emptied inside lock() itself, not at the next redraw.
    EXPECT_EQ(valeur->text(), "");
    now::unlock(session(), password);
    // The row is looked up again below, so the entry has to be unfolded; the test sets that by
    // hand. The mask then shows that the reveal did not survive the lock.
    session().setSecretsDeplies({fiche.id()});
    settle();
    EXPECT_EQ(child<QLabel>(c, "valeur_password")->text(), mask);

    // The masked password is copied in clear, marked as a secret, and a clear is pending.
    hover(c, true);
    child<QToolButton>(c, "copier_password")->click();
    // The clipboard owns this object, so it is read before the clear below replaces the contents.
    const QMimeData* copie = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copie, nullptr);
    EXPECT_EQ(copie->text(), "s3cret & <b>");
    EXPECT_EQ(copie->data(SystemPasteboard::passwordManagerHintType), "secret");
    EXPECT_EQ(presse.pendingCount(), 1u);
    // Runs the pending clear at once instead of waiting for its delay.
    presse.clearPendingNow();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// The count follows attachments as they come, yet reading it again costs nothing until something
// changes. No file means no label, not a zero.
TEST_F(CarteDeFicheTest, TheFileCountComesFromACacheOfTheGeneration) {
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::login, "marie"}});
    const Entry autre = add({{EntryField::subject, "Autre"}, {EntryField::login, "paul"}});
    CarteDeFiche* c = card(fiche);
    unfold(fiche);
    EXPECT_EQ(c->findChild<QLabel*>("nombreDeFichiers"), nullptr);

    attach(file("a.txt"), fiche.id(), Date(1));
    settle();
    EXPECT_EQ(text(c, "nombreDeFichiers"), "1 fichier");
    attach(file("b.txt"), fiche.id(), Date(2));
    attach(file("c.txt"), fiche.id(), Date(3));
    settle();
    EXPECT_EQ(text(c, "nombreDeFichiers"), "3 fichiers");

    // Redraws and other cards within one generation read the vault no more.
    const attachments::FileCounts& compte = session().attachmentCounts();
    // Taken after settle(), so reads caused by the attachments above are already counted and
    // anything further would show as a difference.
    const std::int64_t lectures = compte.reads();
    CarteDeFiche* d = card(autre);
    unfold(autre);
    session().setRevealedValues({});
    // A changed reveal gives the cards a reason to redraw that has nothing to do with files.
    session().setRevealedValues({RevealedValue{autre.id(), std::nullopt, ""}});
    settle();
    EXPECT_EQ(compte.reads(), lectures);
    EXPECT_EQ(d->findChild<QLabel*>("nombreDeFichiers"), nullptr);
}

TEST_F(CarteDeFicheTest, TheContextMenuFilesAndAsksForDeletion) {
    const Family banque = family("Banque");
    const Family vide = family("Perso");
    const Entry fiche = add({{EntryField::subject, "Compte"}, {EntryField::login, "marie"}}, vide.id);
    // The second argument turns the family capsule on; it is off by default.
    CarteDeFiche* c = card(fiche, true);
    EXPECT_EQ(text(c, "famille"), "Perso");

    QMenu* menu = c->menuContextuel();
    QMenu* familles = child<QMenu>(menu, "menuDesFamilles");
    EXPECT_EQ(familles->title(), "Ranger dans...");
    QStringList titres;
    // Separators become "-" so that one comparison covers both the order and the grouping.
    for (QAction* action : familles->actions()) titres << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titres, (QStringList{"Banque", "Perso", "-", "Aucune famille"}));
    // The action's name carries the family's id, so the lookup does not depend on the family's
    // title.
    child<QAction>(familles, ("famille_" + banque.id.uuidString()).c_str())->trigger();
    EXPECT_EQ(session().fiche(fiche.id())->familyID, banque.id);
    child<QAction>(familles, "aucuneFamille")->trigger();
    EXPECT_EQ(session().fiche(fiche.id())->familyID, std::nullopt);
    // This only reports the id through the callback. The entry still exists, which is why the edit
    // below can open a draft for it.
    child<QAction>(menu, "supprimer")->trigger();
    EXPECT_EQ(suppression, fiche.id());
    child<QAction>(menu, "modifier")->trigger();
    ASSERT_NE(session().brouillon(), nullptr);
    EXPECT_EQ(session().brouillon()->ficheID(), fiche.id());
    delete menu;

    // No family, or one no longer listed: no capsule.
    settle();
    // isVisibleTo() asks whether the label would show if the card did, so the answer does not
    // depend on the card being on screen. The label still exists; it is merely hidden.
    EXPECT_FALSE(child<QLabel>(c, "famille")->isVisibleTo(c));
}

}  // namespace
}  // namespace tirelo::test
