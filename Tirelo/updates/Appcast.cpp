/*
 * Parses an update feed in one forward pass and picks the release to offer. lireAppcast walks down
 * to the items and hands the XML reader to readItem, which consumes one whole item; both count
 * depth by hand, so whichever consumes an end element must account for it. Incomplete items are
 * dropped, while a malformed document yields nothing at all. meilleureVersion then works on the
 * resulting list alone.
 */
#include "Tirelo/updates/Appcast.h"

#include <QXmlStreamReader>

#include "Tirelo/updates/UpdateVersion.h"

namespace tirelo {

namespace {

const QString sparkle = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

bool isDecimal(const QString& text) {
    // Eighteen digits at most stay below the 64-bit limit of about 9.2e18, so the later toLongLong
    // cannot overflow. Signs and spaces are refused too.
    if (text.isEmpty() || text.size() > 18) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Reads one <item>; the reader stands on its start element and ends on its end element.
AppcastItem readItem(QXmlStreamReader& xml) {
    AppcastItem article;
    QString length;
    // The item itself counts as 1. Children read with readElementText or skipCurrentElement have
    // their end element consumed there, so they leave the count unchanged, and the item's own end
    // brings it to 0.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        if (depth > 1) {
            ++depth;
            continue;
        }
        const bool inSparkle = xml.namespaceUri() == sparkle;
        const QStringView name = xml.name();
        if (!inSparkle && xml.namespaceUri().isEmpty() && name == QLatin1String("enclosure")) {
            const auto attributes = xml.attributes();
            // Strict parsing makes a malformed address an invalid QUrl, which lireAppcast then
            // drops with its item.
            article.adresse =
                QUrl(attributes.value(QLatin1String("url")).toString().trimmed(), QUrl::StrictMode);
            length = attributes.value(QLatin1String("length")).toString().trimmed();
            article.signature = attributes.value(sparkle, QLatin1String("edSignature")).toString().trimmed();
            // The version may come from the enclosure's attribute or from a child element, and the
            // later one in the document wins. Testing for the attribute first keeps a missing one
            // from erasing a value already read.
            if (attributes.hasAttribute(sparkle, QLatin1String("version")))
                article.version = attributes.value(sparkle, QLatin1String("version")).toString().trimmed();
            if (attributes.hasAttribute(sparkle, QLatin1String("shortVersionString")))
                article.versionCourte =
                    attributes.value(sparkle, QLatin1String("shortVersionString")).toString().trimmed();
            xml.skipCurrentElement();
        } else if (inSparkle && name == QLatin1String("version")) {
            article.version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (inSparkle && name == QLatin1String("shortVersionString")) {
            article.versionCourte = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (!inSparkle && name == QLatin1String("title")) {
            article.titre = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    // -1 marks a missing or non-decimal length, which the check for a length of at least 0 in
    // lireAppcast rejects.
    article.longueur = isDecimal(length) ? length.toLongLong() : -1;
    return article;
}

}  // namespace

std::optional<QList<AppcastItem>> lireAppcast(const QByteArray& document, qint64 tailleMax) {
    if (document.size() > tailleMax) return std::nullopt;
    QXmlStreamReader xml(document);
    QList<AppcastItem> articles;
    int depth = 0;
    bool sawRss = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A DTD could declare entities; a feed never needs one.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) return std::nullopt;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                if (xml.name() != QLatin1String("rss") || !xml.namespaceUri().isEmpty()) return std::nullopt;
                sawRss = true;
            } else if (depth == 3 && xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
                // Items are expected at depth 3, under rss and its child. readItem also consumes
                // the item's end element, which this loop therefore never sees; the decrement
                // stands in for it, back to 2.
                AppcastItem article = readItem(xml);
                --depth;
                if (xml.hasError()) break;
                if (article.adresse.isValid() && !article.adresse.isEmpty() && !article.version.isEmpty() &&
                    article.longueur >= 0 && !article.signature.isEmpty())
                    articles.append(article);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // atEnd() is also true after a parse error, so a truncated feed leaves the loop normally and
    // is only caught here. A valid feed without usable items gives an empty list instead.
    if (xml.hasError() || !sawRss) return std::nullopt;
    return articles;
}

std::optional<AppcastItem> meilleureVersion(const QList<AppcastItem>& articles, const QString& installee) {
    std::optional<AppcastItem> best;
    for (const auto& article : articles) {
        if (!versionPlusRecente(article.version, installee)) continue;
        // Candidates are compared by build version, not by the version shown to people.
        if (!best || versionPlusRecente(article.version, best->version)) best = article;
    }
    return best;
}

}  // namespace tirelo
