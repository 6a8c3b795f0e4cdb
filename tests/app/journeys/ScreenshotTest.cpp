/*
 * Fills a new vault through the editor, grabs the main window at a fixed size and checks that the
 * picture is neither blank nor tiny once saved. The target comes from the setting that main()
 * fills from the command line, otherwise from the fixture's folder.
 */
#include <QImage>
#include <QPixmap>
#include <QSet>

#include "tests/app/journeys/JourneyFixture.h"
#include "tests/app/journeys/Screenshot.h"

namespace tirelo::test {
namespace {

class Screenshot : public JourneyFixture {};

// The main window of the real program with invented secrets, as the README shows it.
TEST_F(Screenshot, MainWindowWithInventedSecrets) {
    start();
    createVault(QStringLiteral("Un mot de passe inventé"), false);
    struct Invented {
        const char* subject;
        const char* login;
        const char* password;
        // Null means no family, and is passed to the editor as nullopt.
        const char* family;
    };
    const Invented invented[] = {
        {"Banque en ligne", "camille.martin", "Tb7!qLm2-xR", "Banque"},
        {"Assurance habitation", "c.martin@exemple.fr", "Ha9#Wv4pZk", "Maison"},
        {"Fournisseur d'électricité", "c.martin@exemple.fr", "Elec-4821-Jq", "Maison"},
        {"Box internet", "admin", "Bx3$Ty8mNq", "Maison"},
        {"Impôts", "1234567890123", "Imp0ts!Sur2", nullptr},
        {"Messagerie", "camille@exemple.fr", "Msg-Vq7rT2k", nullptr},
        {"Intranet", "cmartin", "Intra#5Lp9w", "Travail"},
        {"VPN du bureau", "cmartin", "Vpn-8Ks3Qz", "Travail"},
    };
    for (const Invented& e : invented)
        ASSERT_NO_FATAL_FAILURE(saveThroughEditor(
            e.subject, e.login, e.password, e.family ? std::optional<std::string>(e.family) : std::nullopt));
    ASSERT_EQ(listedCards().size(), 8u);

    window()->resize(1100, 700);
    settle(200);
    const QImage picture = window()->grab().toImage();
    // The grab is in device pixels: a ratio of 2 gives 2200 by 1400.
    ASSERT_EQ(picture.size(), QSize(1100, 700) * window()->devicePixelRatioF());
    // Not blank: the cards, the sidebar and the text give many colours.
    QSet<QRgb> colours;
    // One pixel in seven each way is enough: 158 by 100 samples at ratio 1.
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    const std::string target =
        screenshotTarget().empty() ? (folder / "main-window.png").string() : screenshotTarget();
    ASSERT_TRUE(picture.save(QString::fromStdString(target), "PNG")) << target;
    // Checked on disk, since save() succeeding says nothing about the content.
    EXPECT_GT(std::filesystem::file_size(target), 10000u);
}

}  // namespace
}  // namespace tirelo::test
