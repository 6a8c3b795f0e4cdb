/*
 * Checks the decisions the updater takes on text it is given: whether the build's settings form a
 * usable feed and key, whether the updater sleeps and why, which version is newer, what a feed
 * offers and whether a signature holds. They follow the path of an update, from the settings
 * through the feed to the signature on the content. Nearly all are tables of inputs with the
 * expected answer, and unusable input must give an empty or false result. Nothing here reaches the
 * network.
 */
#include <gtest/gtest.h>

#include <QVariantMap>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/updates/Appcast.h"
#include "Tirelo/updates/BuildInformation.h"
#include "Tirelo/updates/MiseAJour.h"
#include "Tirelo/updates/ReglageDeMiseAJour.h"
#include "Tirelo/updates/UpdateSignature.h"
#include "Tirelo/updates/UpdateVersion.h"
#include "tests/app/updates/Support.h"

namespace tirelo::test {
namespace {

// 32 bytes, and 31 and 33, in standard Base64.
const QString key32 = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
// With 31, 32 or 33 bytes the Base64 text is 44 characters long each time; only the padding
// differs. Checking the length of the text would not tell them apart, so the decoded size has to
// be checked.
const QString key31 = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==");
const QString key33 = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g");

// The values are variants so that a case can give a number where text is due, which differs from
// leaving the key out.
struct SettingCase {
    const char* name;
    QVariant feed;  // invalid: key absent
    QVariant key;
    // Empty when the settings must be refused as a whole.
    std::optional<QString> expectedFeed;
};

TEST(ReglageDeMiseAJour, ReadsOnlyAnHttpsFeedWithAHostAndAStrict32ByteKey) {
    // The address is forgiving and the key is not: blanks around the feed are trimmed and its
    // scheme may be in capitals, while a line break, a space or a missing '=' in the key refuses
    // it. A good feed with a bad key gives nothing, since no update could then be verified.
    const std::vector<SettingCase> cases = {
        {"plain", QStringLiteral("https://maj.example.org/appcast.xml"), key32,
         QStringLiteral("https://maj.example.org/appcast.xml")},
        {"spaces and line breaks around", QStringLiteral(" \n\thttps://maj.example.org/a.xml \r\n"), key32,
         QStringLiteral("https://maj.example.org/a.xml")},
        {"scheme in capitals", QStringLiteral("HTTPS://maj.example.org/a.xml"), key32,
         QStringLiteral("https://maj.example.org/a.xml")},
        {"plain http", QStringLiteral("http://maj.example.org/a.xml"), key32, std::nullopt},
        {"no host", QStringLiteral("https:///a.xml"), key32, std::nullopt},
        {"no scheme", QStringLiteral("maj.example.org/a.xml"), key32, std::nullopt},
        {"empty feed", QStringLiteral(""), key32, std::nullopt},
        {"not a url", QStringLiteral("https://exa mple.org/%zz"), key32, std::nullopt},
        {"feed is a number", 42, key32, std::nullopt},
        {"feed absent", QVariant(), key32, std::nullopt},
        {"key absent", QStringLiteral("https://maj.example.org/a.xml"), QVariant(), std::nullopt},
        {"key is a number", QStringLiteral("https://maj.example.org/a.xml"), 7, std::nullopt},
        {"key of 31 bytes", QStringLiteral("https://maj.example.org/a.xml"), key31, std::nullopt},
        {"key of 33 bytes", QStringLiteral("https://maj.example.org/a.xml"), key33, std::nullopt},
        {"key with a line break", QStringLiteral("https://maj.example.org/a.xml"),
         key32 + QStringLiteral("\n"), std::nullopt},
        {"key with a leading space", QStringLiteral("https://maj.example.org/a.xml"),
         QStringLiteral(" ") + key32, std::nullopt},
        {"key without padding", QStringLiteral("https://maj.example.org/a.xml"), key32.chopped(1),
         std::nullopt},
        {"key in the url-safe alphabet", QStringLiteral("https://maj.example.org/a.xml"),
         QStringLiteral("____________________________________________"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap info;
        // An invalid variant is not inserted, so the code under test sees an absent key and not
        // one with a null value.
        if (c.feed.isValid()) info.insert(QStringLiteral("SUFeedURL"), c.feed);
        if (c.key.isValid()) info.insert(QStringLiteral("SUPublicEDKey"), c.key);
        const auto setting = ReglageDeMiseAJour::depuis(info);
        // Stops the test at a mismatch, because the next lines read the setting.
        ASSERT_EQ(setting.has_value(), c.expectedFeed.has_value());
        if (setting) {
            EXPECT_EQ(setting->flux, QUrl(*c.expectedFeed));
            // The key is kept as the text it was given, not as decoded bytes.
            EXPECT_EQ(setting->clePublique, c.key.toString());
        }
    }
    EXPECT_FALSE(ReglageDeMiseAJour::depuis({}));
}

TEST(MiseAJourSommeil, TestRunBeforeMissingSetting) {
    const ReglageDeMiseAJour setting{QUrl(QStringLiteral("https://maj.example.org/a.xml")), key32};
    // A test run takes precedence: with the feed missing as well, the reason given is still the
    // test run. An empty result means that the updater is awake.
    EXPECT_EQ(MiseAJour::Sommeil::pour(true, setting), MiseAJour::Sommeil::versionDEssai);
    EXPECT_EQ(MiseAJour::Sommeil::pour(true, std::nullopt), MiseAJour::Sommeil::versionDEssai);
    EXPECT_EQ(MiseAJour::Sommeil::pour(false, std::nullopt), MiseAJour::Sommeil::sansFlux);
    EXPECT_EQ(MiseAJour::Sommeil::pour(false, setting), std::nullopt);
    // Distinct hashes keep the two reasons apart when they serve as keys.
    EXPECT_NE(std::hash<MiseAJour::Sommeil>()(MiseAJour::Sommeil::versionDEssai),
              std::hash<MiseAJour::Sommeil>()(MiseAJour::Sommeil::sansFlux));
}

TEST(MiseAJour, InstalledVersionShowsAQuestionMarkForEachMissingOrNonTextValue) {
    const struct {
        const char* name;
        QVariantMap info;
        const char* expected;
    } cases[] = {
        {"both", {{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "37"}}, "1.4 (37)"},
        {"no build", {{"CFBundleShortVersionString", "1.4"}}, "1.4 (?)"},
        {"build is a number", {{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", 37}}, "1.4 (?)"},
        {"nothing", {}, "? (?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number 37 gives a question mark, although a QVariant could turn it into text: the
        // type itself is checked.
        EXPECT_EQ(MiseAJour::versionInstallee(c.info), QString::fromUtf8(c.expected));
    }
}

TEST(BuildInformation, CarryTheFourKeysAndTheProjectVersion) {
    const QVariantMap info = informationsDeConstruction();
    // The type shows that the key is present as text; an absent key would give an invalid variant.
    // An empty text passes for the feed and the key, which a build may leave unset, but the
    // version below must not be empty.
    for (const char* key : {"SUFeedURL", "SUPublicEDKey", "CFBundleShortVersionString", "CFBundleVersion"})
        EXPECT_EQ(info.value(QString::fromLatin1(key)).typeId(), QMetaType::QString) << key;
    EXPECT_FALSE(info.value(QStringLiteral("CFBundleShortVersionString")).toString().isEmpty());
#ifdef TIRELO_DEFAULT_BUILD_HAS_NO_FEED
    // Compiled in just for builds without a feed, where the real settings must put the updater to
    // sleep, with no controller created.
    application();
    MiseAJour miseAJour(false, info, {});
    EXPECT_EQ(miseAJour.sommeil(), MiseAJour::Sommeil::sansFlux);
    EXPECT_EQ(miseAJour.controleur(), nullptr);
#endif
}

TEST(UpdateVersion, DottedNumbersMissingPartsZeroAndAnythingElseNeverNewer) {
    const struct {
        const char* candidate;
        const char* installed;
        bool newer;
    } cases[] = {
        {"2", "1", true},
        {"1", "1", false},
        {"1", "2", false},
        {"1.0.1", "1", true},
        {"1.0", "1", false},
        {"1", "1.0.0", false},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"01.2", "1.2", false},
        {"1.2.0.1", "1.2", true},
        {"10", "9", true},
        {"2.0", "1.99.99", true},
        {"123456789012345678901234567890", "123456789012345678901234567889", true},
        {"2a", "1", false},
        {"2", "1a", false},
        {"2-beta", "1", false},
        {"", "1", false},
        {"2.", "1", false},
        {".2", "1", false},
        {"2..0", "1", false},
        {" 2", "1", false},
        {"٢", "1", false},
        {"+2", "1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionPlusRecente(QString::fromUtf8(c.candidate), QString::fromUtf8(c.installed)), c.newer)
            << c.candidate << " over " << c.installed;
}

TEST(Appcast, ReadsItemsWithEnclosuresAndSparkleValues) {
    const QByteArray feed = appcast({{"3", "1.2", "https://h/t-3.tar.gz", 120, "c2ln"},
                                     {"4", "1.3", "https://h/t-4.tar.gz", 99, "c2lnNA=="}});
    // The second argument bounds the size of the document in bytes.
    const auto items = lireAppcast(feed, 1 << 20);
    ASSERT_TRUE(items);
    // Stops the test before at(1) could read past the end.
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ(items->at(1).version, "4");
    EXPECT_EQ(items->at(1).versionCourte, "1.3");
    EXPECT_EQ(items->at(1).adresse, QUrl("https://h/t-4.tar.gz"));
    EXPECT_EQ(items->at(1).longueur, 99);
    // The signature stays in its Base64 form; decoding is left to the verification.
    EXPECT_EQ(items->at(1).signature, "c2lnNA==");
    EXPECT_EQ(items->at(1).titre, "Tirelo 1.3");
    EXPECT_EQ(meilleureVersion(*items, "3")->version, "4");
    // Both items are newer than 2, and the highest wins whatever its place in the feed. With 4
    // installed, the equal version is not an offer.
    EXPECT_EQ(meilleureVersion(*items, "2")->version, "4");
    EXPECT_FALSE(meilleureVersion(*items, "4"));
}

TEST(Appcast, VersionsOnTheEnclosureAndIncompleteItems) {
    // The first item carries its versions as attributes of the enclosure and is complete. The
    // others lack a signature, have a negative length or have no enclosure. They claim version 9,
    // so one kept by mistake would beat the valid 8. An incomplete item is skipped without losing
    // the rest of the feed.
    const QByteArray feed =
        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
        "<item><enclosure url=\"https://h/a\" length=\"5\" sparkle:version=\"8\" "
        "sparkle:shortVersionString=\"2.0\" "
        "sparkle:edSignature=\"c2ln\"/></item>"
        "<item><enclosure url=\"https://h/b\" length=\"5\" sparkle:version=\"9\"/></item>"
        "<item><enclosure url=\"https://h/c\" length=\"-5\" sparkle:version=\"9\" "
        "sparkle:edSignature=\"c2ln\"/></item>"
        "<item><sparkle:version>9</sparkle:version></item>"
        "</channel></rss>";
    const auto items = lireAppcast(feed, 1 << 20);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->at(0).version, "8");
    EXPECT_EQ(items->at(0).versionCourte, "2.0");
}

TEST(Appcast, RefusesMalformedDocumentsDtdsAndOversizedFeeds) {
    const QByteArray good = appcast({{"3", "1.2", "https://h/t", 1, "c2ln"}});
    // The entity in the first DTD case is harmless and declared properly, so it is the DTD itself
    // that is refused. That rules out entities that expand or that read a local file, as the
    // external case names one.
    const struct {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"truncated", good.left(good.size() / 2)},
        {"not xml", "Bonjour"},
        {"empty", ""},
        {"not rss", "<feed><item/></feed>"},
        {"dtd with an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaa\">]><rss version=\"2.0\"><channel>"
         "<title>&a;</title></channel></rss>"},
        {"external dtd",
         "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss version=\"2.0\"></rss>"},
        {"undeclared entity", "<rss version=\"2.0\"><channel><title>&x;</title></channel></rss>"},
    };
    for (const auto& c : cases) EXPECT_FALSE(lireAppcast(c.document, 1 << 20)) << c.name;
    // The bound is inclusive: a feed of exactly that size is read, and one byte less refuses it.
    EXPECT_TRUE(lireAppcast(good, good.size()));
    EXPECT_FALSE(lireAppcast(good, good.size() - 1));
}

TEST(UpdateSignature, VerifiesOnlyTheExactContentUnderTheRightKey) {
    // Two pairs are needed to tell a wrong signature from a wrong key.
    const KeyPair keys = KeyPair::make();
    const KeyPair other = KeyPair::make();
    const QByteArray content = "contenu de la mise à jour";
    const QString signature = keys.sign(content);
    EXPECT_TRUE(signatureValide(content, signature, keys.publicKey));
    EXPECT_FALSE(signatureValide(content + "!", signature, keys.publicKey)) << "other content";
    // A genuine signature of the same content, made with the other private key.
    EXPECT_FALSE(signatureValide(content, other.sign(content), keys.publicKey)) << "other key";
    EXPECT_FALSE(signatureValide(content, signature, other.publicKey)) << "wrong key";
    // 40 Base64 characters carry 30 bytes, too few for an Ed25519 signature of 64.
    EXPECT_FALSE(signatureValide(content, signature.left(40), keys.publicKey)) << "truncated";
    // The signature is not trimmed: the bytes are right, but the text must be exact, as for the
    // public key.
    EXPECT_FALSE(signatureValide(content, signature + "\n", keys.publicKey)) << "line break";
    EXPECT_FALSE(signatureValide(content, QString(), keys.publicKey)) << "empty";
    EXPECT_FALSE(signatureValide(content, signature, QString())) << "no key";
}

}  // namespace
}  // namespace tirelo::test
