// fuzz_seeds <folder>: writes a seed corpus for every target into <folder>/<target>, made by the
// program's own encoders from a small vault, so that the fuzzers start from well-formed input.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "Tirelo/session/TexteLibreDeFiche.h"
#include "Tirelo/store/ModelContainer.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/base/Base64.h"
#include "TireloCore/legacy/Line.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;
namespace fs = std::filesystem;

namespace {

// Writes numbered seed files, one folder per target. The counter is shared by all targets, so
// names never clash within a run but the numbers in one folder have gaps. The other overloads end
// in the byte one, the only place that touches the disk.
class Corpus {
public:
    explicit Corpus(fs::path folder) : folder_(std::move(folder)) {}

    void add(const std::string& target, std::span<const std::uint8_t> bytes) {
        fs::create_directories(folder_ / target);
        std::ofstream out(folder_ / target / ("seed-" + std::to_string(count_++)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void add(const std::string& target, std::string_view text) {
        add(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // The text behind a leading byte that picks what the target does with it.
    void add(const std::string& target, std::uint8_t mode, std::span<const std::uint8_t> bytes) {
        // Braces make a buffer of one byte holding the mode; parentheses would make a buffer of
        // that many zero bytes.
        Bytes withMode{mode};
        withMode.insert(withMode.end(), bytes.begin(), bytes.end());
        add(target, withMode);
    }
    void add(const std::string& target, std::uint8_t mode, std::string_view text) {
        add(target, mode, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

private:
    fs::path folder_;
    int count_ = 0;
};

// A few entries, a family, an attachment, a version and a trashed entry.
void fill(Vault& vault) {
    const Family family = vault.createFamily("Banque en ligne");
    const Entry first =
        vault.createEntry({{EntryField::subject, "Courriel"},
                           {EntryField::url, "https://exemple.fr/connexion?x=1#haut"},
                           {EntryField::login,
                            "l\xC3\xA9"
                            "a@exemple.fr"},
                           {EntryField::password, "s3cr3t !"},
                           {EntryField::comment, "Premi\xC3\xA8re ligne\nDeuxi\xC3\xA8me ligne"}},
                          family.id, Date(720000000));
    // Changing the password after creation is what gives this entry an earlier version, and so
    // writeRecords an entryVersion seed.
    vault.updateEntry(first.id(), {{EntryField::password, "n0uveau"}}, Date(720000100));
    const Entry second =
        vault.createEntry({{EntryField::subject, "Imp\xC3\xB4ts"}, {EntryField::login, "1234567"}},
                          std::nullopt, Date(720000200));
    vault.trashEntry(second.id(), Date(720000300));
    vault.addAttachment(first.id(), "relev\xC3\xA9.pdf", bytesOf("%PDF-1.4 contenu"), Date(720000400));
}

// Turns what the filled store holds into seeds for the record, JSON, sealed box and Base64
// targets. The key must be the vault's own data key, or the payloads read here do not open.
void writeRecords(Corpus& corpus, VaultStore& store, const SymmetricKey& key) {
    // The selectors of fuzz/FuzzRecords.cpp.
    enum : std::uint8_t {
        // The values index the readers table, so both must keep the same order: line is 0 and
        // picks StoredLine, entry is 5 and picks EntryPayload, lineVersion is 9 and picks
        // StoredLineVersion. A new kind goes at the same place in both.
        line,
        family,
        attachment,
        envelope,
        header,
        entry,
        entryVersion,
        attachmentHeader,
        linePayload,
        lineVersion
    };
    // One record feeds three targets: behind its selector for records, bare for json, and behind 1
    // for sealedbox, where an odd first byte means a plaintext to seal.
    auto add = [&](std::uint8_t kind, const json::Json& value) {
        const std::string text = json::dump(value);
        corpus.add("records", kind, text);
        corpus.add("json", text);
        corpus.add("sealedbox", 1, text);
    };
    const VaultHeader stored = *store.loadHeader();
    add(header, stored.toJson());
    add(envelope, stored.envelope.toJson());
    for (const auto& record : store.loadLines()) {
        add(line, record.toJson());
        // The stored line carries its payload sealed; it is opened here because the target reads
        // records as clear JSON.
        const EntryPayload payload = ContentCipher::openAs<EntryPayload>(record.payloadCiphertext, key);
        add(entry, payload.toJson());
        for (const auto& version : payload.versions) add(entryVersion, version.toJson());
        corpus.add("base64", base64::encode(record.witnessCiphertext));
    }
    for (const auto& record : store.loadFamilies()) {
        add(family, record.toJson());
        corpus.add("sealedbox", 1, ContentCipher::open(record.nameCiphertext, key).view());
    }
    for (auto record : Backup::collectAttachments(store)) {
        add(attachment, record.toJson());
        add(attachmentHeader, ContentCipher::openJson(record.headerCiphertext, key));
    }
    // The vault filled above is read through EntryPayload, so the older line payload is built by
    // hand, with one version to cover that record too.
    LinePayload legacy;
    legacy.kind = LineKind::password;
    legacy.value = "mot de passe d'autrefois";
    legacy.depth = 2;
    legacy.versions.push_back(StoredLineVersion{LineKind::login, "ancien", Date(700000000)});
    add(linePayload, legacy.toJson());
    add(lineVersion, legacy.versions.front().toJson());

    // Boxes for the opening side, under a key the target does not hold.
    const SymmetricKey other = *SymmetricKey::fromBytes(Bytes(SymmetricKey::size, 0x43));
    fuzz::FixedRandom random;
    // Mode 0 leads to openForeign, which demands corruptedData. The target's key is made of 0x42
    // bytes and this one of 0x43, so the box is well formed yet must be refused; sealed under the
    // target's key it would open and break the property.
    corpus.add("sealedbox", 0, ContentCipher::seal(json::Json("texte"), other, random));
    corpus.add("sealedbox", 0, ContentCipher::sealData(Bytes(100, 0x61), other, random));
}

void writeArchives(Corpus& corpus, VaultStore& store) {
    const Bytes archive = Backup::exportFrom(store);
    const VaultHeader header = *store.loadHeader();
    corpus.add("backup", 0, archive);
    corpus.add("backup", 1, archive);
    corpus.add("backup", 2, archive);
    corpus.add("backup", 3, archive);
    json::Json document = json::parse(archive);
    // An archive whole but for one key, to start the reader on a missing member rather than on
    // broken JSON.
    document.erase("attachments");
    corpus.add("backup", 0, json::dump(document));
    corpus.add("json", archive);

    corpus.add("header", header.encode());
    VaultHeader recovered = header;
    // Copying the main envelope fills the optional field with one that opens under the same
    // password, so the header target has a second envelope to try.
    recovered.recoveryEnvelope = header.envelope;
    corpus.add("header", recovered.encode());
}

void writeTexts(Corpus& corpus) {
    // Mixes full links with a bare host, an address with a port, an e-mail, an upper-case scheme,
    // inner and outer spaces and bytes beyond ASCII.
    for (std::string_view link :
         {"https://exemple.fr/connexion?x=1#haut", "http://[::1]:8080/chemin", "http://192.168.0.1/",
          "https://www.banque-en-ligne.fr/espace client/\xC3\xA9t\xC3\xA9", "exemple.fr",
          "www.impots.gouv.fr",
          "l\xC3\xA9"
          "a@exemple.fr",
          "HTTPS://Exemple.FR:443/a%20b", "  https://exemple.org/?q=%C3%A9  "}) {
        corpus.add("weblink", link);
    }
    // Three shapes of text: labelled fields, bare values with no labels, and labels with CRLF line
    // ends around an unlabelled link.
    for (std::string_view text : {"identifiant : l\xC3\xA9"
                                  "a\nmot de passe : s3cr3t\nsite : https://exemple.fr",
                                  "https://exemple.fr\nlea@exemple.fr\nMotDePasse!\nune remarque",
                                  "Login: jean\r\nPassword: x\r\nlien https://a.fr"}) {
        corpus.add("freetext", text);
    }
    const EntryFields fields = {{EntryField::url, "https://exemple.fr"},
                                {EntryField::login,
                                 "l\xC3\xA9"
                                 "a"},
                                {EntryField::password, "s3cr3t"},
                                {EntryField::comment, "Premi\xC3\xA8re ligne\nDeuxi\xC3\xA8me"}};
    corpus.add("freetext", TexteLibreDeFiche::texte(fields));
    // Four rows of six cells. The third is only tabs, so normalising must drop it and leave three
    // rows; the header keeps every column from being blank.
    corpus.add("spreadsheet",
               "Titre\tIdentifiant\tMot de passe\tSite\tFamille\tN\xC2\xB0 d'adh\xC3\xA9rent\n"
               "Banque\tl\xC3\xA9"
               "a\ts3cr3t\thttps://banque.fr\tFinances\t42\n"
               "\t\t\t\t\t\n"
               "Courriel\tlea@exemple.fr\tMdp!\texemple.fr\t\t");
    // The target splits this into four rows: one of spaces, two with values, and an empty one
    // after the last newline. Normalising leaves two rows of three columns.
    corpus.add("spreadsheet", "  \t \nhttps://a.fr\tjean\tsecret\n\tmarie\t\n");
}

void writeDatabase(Corpus& corpus, const fs::path& scratch) {
    const fs::path file = scratch / "coffre.sqlite";
    {
        fuzz::FixedRandom random;
        // Store and vault live in this block only, so both are released before the file is read
        // back below.
        auto store = std::make_shared<PersistentVaultStore>(ModelContainer::open(file));
        Vault vault = Vault::create(store, fuzz::fuzzPassword, KdfParams::cheapest(), random);
        fill(vault);
    }
    std::ifstream in(file, std::ios::binary);
    corpus.add("sqlite", Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // Fifteen bytes, one short of SQLite's magic string, whose closing zero byte a string_view of
    // the literal leaves out.
    corpus.add("sqlite", std::string_view("SQLite format 3"));
}

}  // namespace

// Builds the vault in memory first, since the record and archive writers read its store; only the
// database seed needs a second vault on disk. Cheapest key derivation keeps the envelopes quick to
// open.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <folder>\n";
        return 2;
    }
    Corpus corpus(argv[1]);
    fuzz::FixedRandom random;
    auto store = std::make_shared<InMemoryVaultStore>();
    Vault vault = Vault::create(store, fuzz::fuzzPassword, KdfParams::cheapest(), random);
    fill(vault);
    writeRecords(corpus, *store, *vault.dataKey());
    writeArchives(corpus, *store);
    writeTexts(corpus);
    // The scratch folder bears the process id and is cleared before use, so the database is always
    // created afresh.
    const fs::path scratch = fs::temp_directory_path() / ("tirelo-fuzz-seeds-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    writeDatabase(corpus, scratch);
    fs::remove_all(scratch);
    // Edge cases of the strict form: empty text, whole groups of four, double padding, and the two
    // signs of the standard alphabet.
    for (std::string_view bytes : {"", "AAAA", "AA==", "+/+/", "Zm9vYmFy"}) corpus.add("base64", bytes);
    return 0;
}
