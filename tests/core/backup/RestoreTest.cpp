/*
 * Checks how an archive replaces the contents of a store, and what is left when the replacement is
 * refused or fails. The fixture exports one vault as the archive, and target() builds a spied
 * store holding another; comparing exports tells which of the two a store holds afterwards. A
 * restore goes through fixed stages: the caller's declaration, the size, the archive's contents, a
 * read of the target, the copy on disk, a second read, then the replacement as one commit. Tests
 * stop it at these stages and check the store, the call log and the rescue directory. Others
 * compare the ways of reading an archive with one another.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <regex>

#include "TireloCore/backup/Backup.h"
#include "TireloCore/base/Base64.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/core/backup/BackupFixture.h"
#include "tests/support/Expect.h"

namespace tirelo::test {
namespace {

using Op = StoreOperation;
using json::Json;

// Tells writes from reads in a call log. A writing operation missing from this list falls to the
// default and counts as a read, so the checks that nothing was written would overlook it.
bool changes(Op op) {
    switch (op) {
        case Op::saveHeader:
        case Op::deleteHeader:
        case Op::saveFamily:
        case Op::deleteFamily:
        case Op::saveLine:
        case Op::deleteLine:
        case Op::saveAttachment:
        case Op::deleteAttachment: return true;
        default: return false;
    }
}

// Each bool adds 0 or 1. A call that was made to fail is in the log as well, so this counts
// attempts rather than successful writes.
int changingCalls(const SpyStore& spy) {
    int n = 0;
    for (const auto& call : spy.calls()) n += changes(call.operation);
    return n;
}

// How many calls of the same operation the log holds up to and including `index`.
int occurrence(const std::vector<StoreCall>& log, std::size_t index) {
    // The entry at index matches itself, so the result starts at 1, as failOn numbers calls. In a
    // log of loadHeader, loadLines, loadFamilies, loadLines, index 3 gives 2. The index must lie
    // within the log.
    int n = 0;
    for (std::size_t i = 0; i <= index; ++i) n += log[i].operation == log[index].operation;
    return n;
}

// Holds two separately filled vaults: source, which becomes the archive, and original, which each
// target starts with. GoogleTest builds a new fixture for each test, so a test may change these
// without touching the next one.
class Restore : public BackupTest {
protected:
    void SetUp() override {
        fillVault(source);
        // Its header differs from the target's, so a header left behind shows.
        VaultHeader header = someHeader(7, true);
        // The recovery envelope exists because someHeader was asked for one. The new salt keeps 16
        // bytes, since 15 and 17 are refused when an archive is read.
        header.recoveryEnvelope->salt = someBytes(16, 77);
        source.saveHeader(header);
        // Exported only once the header has been changed, so the archive carries the new salt.
        archive = Backup::exportFrom(source);
        fillVault(original);
    }

    // A target holding the same vault every time.
    std::unique_ptr<SpyStore> target() {
        // Filled through the inner store, so the log is empty when a test receives the spy.
        // Attachments come from collectAttachments, which gives them with their contents.
        auto spy = std::make_unique<SpyStore>();
        spy->inner().saveHeader(*original.loadHeader());
        for (const auto& line : original.loadLines()) spy->inner().saveLine(line);
        for (const auto& family : original.loadFamilies()) spy->inner().saveFamily(family);
        for (const auto& attachment : Backup::collectAttachments(original))
            spy->inner().saveAttachment(attachment);
        return spy;
    }

    InMemoryVaultStore source;    // the vault the archive comes from
    InMemoryVaultStore original;  // the target's vault
    // The export of source, against which restored stores are compared byte for byte. Tests that
    // need a variant edit a copy.
    Bytes archive;
};

TEST_F(Restore, ReplacesTheVaultBehindASafetyCopyOfIt) {
    auto spy = target();
    const Bytes before = Backup::exportFrom(spy->inner());
    spy->beforeCall(Op::deleteLine, 1, [&] {
        // The copy is complete on disk before the first change.
        auto files = filesIn(rescue);
        // A failed ASSERT returns from the lambda only, and the restore then carries on.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(readFile(files[0]), before);
    });

    auto copy = Backup::restore(archive, *spy, true, rescue);

    ASSERT_TRUE(copy);
    EXPECT_EQ(filesIn(rescue), std::vector<fs::path>{*copy});
    EXPECT_TRUE(std::regex_match(copy->filename().string(),
                                 std::regex(R"(tirelo-avant-restauration-\d{4}-\d\d-\d\d-\d{6}\.tirelo)")))
        << *copy;
    EXPECT_EQ(readFile(*copy), before);
    // Equal bytes cover the header as well as the records, so nothing of the previous vault can
    // remain.
    EXPECT_EQ(Backup::exportFrom(spy->inner()), archive);
    struct stat info {};
    ASSERT_EQ(::stat(copy->c_str(), &info), 0);
    // The mask drops the file type bits. The copy is readable and writable by its owner alone, and
    // its directory is closed to others in the same way.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(rescue.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Three lines, two families and two attachments on either side.
    EXPECT_EQ(spy->operations(), (std::vector<Op>{Op::loadHeader,
                                                  Op::loadLines,
                                                  Op::loadFamilies,
                                                  Op::loadAttachments,
                                                  Op::loadAttachmentContent,
                                                  Op::loadAttachmentContent,
                                                  Op::loadLines,
                                                  Op::loadAttachments,
                                                  Op::deleteLine,
                                                  Op::deleteLine,
                                                  Op::deleteLine,
                                                  Op::deleteFamily,
                                                  Op::deleteFamily,
                                                  Op::deleteAttachment,
                                                  Op::deleteAttachment,
                                                  Op::saveHeader,
                                                  Op::saveLine,
                                                  Op::saveLine,
                                                  Op::saveLine,
                                                  Op::saveFamily,
                                                  Op::saveFamily,
                                                  Op::saveAttachment,
                                                  Op::saveAttachment}));
}

TEST_F(Restore, RefusesBadArchivesBeforeTouchingTheTarget) {
    // The maker receives the good archive, so a case can spoil one thing and leave the rest valid.
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes&)> make;
        TireloError expected;
    };
    // The change is captured by value because the function returned outlives the parameter. It
    // edits the parsed tree, so the result is still well-formed JSON and only its meaning is
    // wrong.
    auto edit = [](std::function<void(Json&)> change) {
        return [change](const Bytes& good) { return edited(good, change); };
    };
    // For documents written from scratch: the good archive passed in is ignored.
    auto text = [](std::string value) { return [value](const Bytes&) { return bytesOf(value); }; };
    const TireloError corrupted = TireloError::corruptedData;
    const std::vector<Case> cases = {
        {"empty", text(""), corrupted},
        {"not JSON", text("pas une sauvegarde"), corrupted},
        {"truncated", [](const Bytes& good) { return Bytes(good.begin(), good.end() - 20); }, corrupted},
        {"altered Base64",
         [](const Bytes& good) {
             // The text searched for is 21 characters long, so this is the first character of the
             // value. An asterisk is not in the Base64 alphabet.
             std::string s = stringOf(good);
             s[s.find("\"payloadCiphertext\":\"") + 21] = '*';
             return bytesOf(s);
         },
         corrupted},
        {"deeply nested",
         [](const Bytes& good) {
             // The closing brace is taken off, a member holding 200 nested lists is added, and the
             // brace is put back. The JSON is valid, so only its depth is left to refuse.
             std::string s = stringOf(good);
             s.pop_back();
             return bytesOf(s + ",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}");
         },
         corrupted},
        {"not an object", text("[1,2]"), corrupted},
        {"wrong format word", edit([](Json& d) { d["format"] = "tirelo-sauvegarde"; }), corrupted},
        {"archive version 6", edit([](Json& d) { d["version"] = 6; }),
         TireloError::unsupportedVaultVersion(6)},
        {"archive version 8", edit([](Json& d) { d["version"] = 8; }),
         TireloError::unsupportedVaultVersion(8)},
        {"version 6, nothing else readable", text(R"({"version":6,"format":"tirelo-backup","lines":"?"})"),
         TireloError::unsupportedVaultVersion(6)},
        {"version 6, other format word", edit([](Json& d) {
             // The format word is judged before the version: with both wrong the answer is
             // corrupted data, not an unsupported version.
             d["version"] = 6;
             d["format"] = "x";
         }),
         corrupted},
        {"header of version 6", edit([](Json& d) { d["header"]["version"] = 6; }), corrupted},
        {"salt of 15 bytes", edit([](Json& d) { d["header"]["envelope"]["salt"] = "AAECAwQFBgcICQoLDA0O"; }),
         corrupted},
        {"salt of 17 bytes",
         edit([](Json& d) { d["header"]["envelope"]["salt"] = "AAECAwQFBgcICQoLDA0ODxA="; }), corrupted},
        {"opsLimit 0", edit([](Json& d) { d["header"]["envelope"]["opsLimit"] = 0; }), corrupted},
        {"opsLimit 21", edit([](Json& d) { d["header"]["envelope"]["opsLimit"] = 21; }), corrupted},
        {"opsLimit beyond 64 bits",
         [](const Bytes& good) {
             std::string s = stringOf(good);
             // Eleven characters take the position past the colon, onto the digit 1, which is
             // replaced by a number too large for 64 bits. This is done in the text because the
             // tree has no integer that could hold it.
             std::size_t at = s.find("\"opsLimit\":1") + 11;
             return bytesOf(s.replace(at, 1, "99999999999999999999999"));
         },
         corrupted},
        {"memLimit 8191", edit([](Json& d) { d["header"]["envelope"]["memLimit"] = 8191; }), corrupted},
        {"memLimit 1073741825", edit([](Json& d) { d["header"]["envelope"]["memLimit"] = 1073741825; }),
         corrupted},
        {"recovery opsLimit 21", edit([](Json& d) { d["header"]["recoveryEnvelope"]["opsLimit"] = 21; }),
         corrupted},
        {"recovery salt of 15 bytes",
         edit([](Json& d) { d["header"]["recoveryEnvelope"]["salt"] = "AAECAwQFBgcICQoLDA0O"; }), corrupted},
        {"duplicate line", edit([](Json& d) { d["lines"].push_back(d["lines"][0]); }), corrupted},
        {"duplicate family", edit([](Json& d) { d["families"].push_back(d["families"][1]); }), corrupted},
        {"duplicate attachment", edit([](Json& d) { d["attachments"].push_back(d["attachments"][0]); }),
         corrupted},
        {"attachment without content", edit([](Json& d) { d["attachments"][1].erase("contentCiphertext"); }),
         corrupted},
        {"content that is not a text", edit([](Json& d) { d["attachments"][1]["contentCiphertext"] = 5; }),
         corrupted},
        {"altered content Base64",
         [](const Bytes& good) {
             std::string s = stringOf(good);
             s[s.find("\"contentCiphertext\":\"") + 21] = '*';
             return bytesOf(s);
         },
         corrupted},
        {"line without witness", edit([](Json& d) { d["lines"][2].erase("witnessCiphertext"); }), corrupted},
        {"lowercase twin of a line", edit([](Json& d) {
             // The same line again with its identifier in lower case. Though the two texts differ,
             // this must not pass as a second line.
             Json twin = d["lines"][0];
             std::string id = twin["id"];
             // The cast to unsigned char is needed because tolower is undefined for negative
             // values other than EOF.
             for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             twin["id"] = id;
             d["lines"].push_back(twin);
         }),
         corrupted},
        {"archive version beyond 64 bits",
         text(R"({"format":"tirelo-backup","version":9223372036854775808})"), corrupted},
        {"format not a string", edit([](Json& d) { d["format"] = Json::array({"tirelo-backup"}); }),
         corrupted},
        {"header not an object", edit([](Json& d) { d["header"] = Json::array(); }), corrupted},
        {"recovery envelope not an object", edit([](Json& d) { d["header"]["recoveryEnvelope"] = 5; }),
         corrupted},
        {"families not a list", edit([](Json& d) { d["families"] = 5; }), corrupted},
        {"line not an object", edit([](Json& d) { d["lines"][1] = nullptr; }), corrupted},
        {"lines of empty objects", edit([](Json& d) {
             d["lines"] = Json::array({Json::object(), Json::object()});
         }),
         corrupted},
        {"unknown member past the budget", edit([](Json& d) {
             d["zz"] = Json::array();
             // The list is resized in place to 300,000 zeros. No decoder uses this member, yet its
             // elements count against what the reader accepts.
             d["zz"].get_ref<Json::array_t&>().resize(300'000, 0);
         }),
         corrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spy = target();
        const Bytes before = Backup::exportFrom(spy->inner());
        EXPECT_THROW_EQ(Backup::restore(c.make(archive), *spy, true, rescue), c.expected);
        // The check alone, which keeps no record, refuses each the same way.
        EXPECT_THROW_EQ(Backup::verify(c.make(archive)), c.expected);
        // Not even loadHeader was called: the archive is judged in full before the target is
        // looked at.
        EXPECT_TRUE(spy->calls().empty());
        EXPECT_EQ(Backup::exportFrom(spy->inner()), before);
        EXPECT_FALSE(fs::exists(rescue));
    }
}

// A content's Base64 is checked and decoded from the document's text a piece at a time: the
// same verdicts and bytes as decoding the whole string, at the pieces' edges too.
TEST_F(Restore, ReadsContentsFromTheTextAsTheWholeStringReads) {
    // The first content is cut out between its quotes, so that each case can put another text in
    // its place and leave the document around it unchanged.
    const std::string document(archive.begin(), archive.end());
    const std::string member = "\"contentCiphertext\":\"";
    const std::size_t from = document.find(member) + member.size();
    const std::size_t to = document.find('"', from);
    ASSERT_NE(to, std::string::npos);
    // Builds n groups of four Base64 characters. Every seventh, from the first on, is written with
    // an escaped slash and takes five characters of text: groups(7) is 29 characters long for 28
    // once unescaped. Positions in the text and in the decoded string thus drift apart.
    const auto groups = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += i % 7 == 0 ? "ab\\/c" : "Zm9v";
        return text;
    };
    // 131,072 characters make 32,768 groups. Cases built with one group fewer, as many, or one
    // more put the last group or the padding on either side of the edge.
    const std::size_t edge = 2 * 65536 / 4;  // groups in a first piece
    // The valid ones end with or without padding, or write the digit 9 as a Unicode escape. The
    // others have padding before the end, a foreign character, a group cut short or bytes outside
    // ASCII. No verdict is listed, as decoding the whole string supplies it.
    const std::vector<std::string> contents = {
        "",
        "Zm9vYg==",
        groups(edge) + "YQ==",
        groups(edge + 1) + "YWI=",
        groups(edge - 1) + "Zm9=" + groups(3),
        groups(edge) + "=" + groups(2) + "YQ=",
        groups(edge * 3) + "Zm\\u0039v",
        groups(edge * 3) + "Zm9v" + "YWJj",
        groups(edge * 2) + "Zm9v" + "YWJ*",
        groups(edge * 2 + 1) + "YWJ",
        groups(edge * 2) + "Y===",
        groups(edge) + "\xC3\xA9" + "AA",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        const std::string text = document.substr(0, from) + content + document.substr(to);
        // Stays empty when the whole string is refused, which is then the verdict expected of the
        // reading by pieces.
        std::optional<Bytes> expected;
        try {
            expected =
                base64::decode(json::parse(std::string_view(text))["attachments"][0]["contentCiphertext"]
                                   .get<std::string>());
        } catch (const json::DecodeError&) {
        }
        BackupArchive read;
        try {
            read = BackupArchive::fromJsonLeavingContents(
                json::parseLeavingInText(text, BackupArchive::contentPath), text);
        } catch (const json::DecodeError&) {
            // A refusal is right only where the whole string was refused too. There is no archive
            // to load from, so the turn ends here.
            EXPECT_FALSE(expected.has_value());
            continue;
        }
        ASSERT_TRUE(expected.has_value());
        // This stands outside the try block: a bad content must have been refused while the
        // archive was read, not when its bytes are fetched. The same text is passed again because
        // the archive left the content there.
        read.loadContent(0, text);
        EXPECT_EQ((*read.attachments)[0].contentCiphertext, *expected);
    }
}

// The archive read as its text is read, records decoded one at a time and the rest only checked,
// passes and fails as the reading of its whole tree, with the same records: members no decoder
// reads, whatever they hold, twins (the last wins), values of another kind, the reader's budget.
TEST_F(Restore, ReadsAsItsWholeTreeReadsWithoutBuildingIt) {
    const std::string good(archive.begin(), archive.end());
    // Takes off the last brace and adds the member at the end. If the name already exists, the
    // added member is the last twin and so the one that counts.
    const auto withMember = [&](const std::string& member) {
        return good.substr(0, good.size() - 1) + "," + member + "}";
    };
    // Puts the member at the front instead, so the exported twin that follows wins over it.
    const auto first = [&](const std::string& member) { return "{" + member + "," + good.substr(1); };
    // Changes the first occurrence only. If the text is not found, std::string::replace throws
    // out_of_range, so a change in the exported format shows up here.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    const auto repeated = [](const std::string& element, std::size_t count) {
        // Joins copies of one element with commas: three times "0" gives [0,0,0].
        std::string list = "[";
        for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + element;
        return list + "]";
    };
    // Just past the first line's last member, before the brace that closes it.
    const std::size_t lineEnd = good.find('"', good.find("\"witnessCiphertext\":\"") + 21) + 1;
    // Only names and texts are listed; the reading of the tree supplies each verdict. Where a
    // value is swapped for null or a list, the old object is kept under the unknown name "x", so
    // that the braces still balance.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"as exported", good},
        {"unknown member of zeros", withMember("\"zz\":" + repeated("0", 1000))},
        {"unknown member of empty objects", withMember("\"zz\":" + repeated("{}", 1000))},
        {"unknown member past the budget", withMember("\"zz\":" + repeated("0", 300'000))},
        {"unknown member nested too deeply",
         withMember("\"zz\":" + std::string(70, '[') + std::string(70, ']'))},
        {"unknown member with a long name", withMember("\"" + std::string(100'000, 'z') + "\":1")},
        {"lines of empty objects last", withMember("\"lines\":" + repeated("{}", 1000))},
        {"lines of zeros last", withMember("\"lines\":" + repeated("0", 1000))},
        {"lines of zeros first", first("\"lines\":" + repeated("0", 1000))},
        {"lines not a list", withMember("\"lines\":{\"a\":[1]}")},
        {"attachments null last", withMember("\"attachments\":null")},
        {"attachments null first", first("\"attachments\":null")},
        {"attachment without identifier", withMember("\"attachments\":[{\"contentCiphertext\":\"AAAA\"}]")},
        {"header not an object", withMember("\"header\":[{\"version\":7}]")},
        {"header with unknown nested members",
         replaced("\"header\":{", "\"header\":{\"zz\":[[1],{\"a\":[]}],")},
        {"recovery envelope null", replaced("\"recoveryEnvelope\":{", "\"recoveryEnvelope\":null,\"x\":{")},
        {"envelope as a list", replaced("\"envelope\":{", "\"envelope\":[{}],\"x\":{")},
        {"line twin members, the good one last", replaced("\"lines\":[{", "\"lines\":[{\"id\":[1],")},
        {"line twin members, an object last",
         good.substr(0, lineEnd) + ",\"id\":{\"a\":1}" + good.substr(lineEnd)},
        {"line with an unknown list",
         good.substr(0, lineEnd) + ",\"zz\":" + repeated("0", 1000) + good.substr(lineEnd)},
        {"format first as a list", first("\"format\":[1]")},
        {"version 6 with lines of empty objects",
         replaced("\"version\":7}", "\"version\":6,\"lines\":" + repeated("{}", 10) + "}")},
        {"version 6 and truncated", replaced("\"version\":7}", "\"version\":6")},
        {"format twin, a list last", withMember("\"format\":[\"tirelo-backup\"]")},
        {"not an object", "[1,2]"},
        {"not JSON", "[1,"},
    };
    using Check = std::optional<std::pair<Json, Json>>;  // format and version, null when missing
    // An empty check means that the format and version were not reported. A check without an
    // archive means that they were reported and the document was refused afterwards.
    struct Outcome {
        Check check;
        std::optional<BackupArchive> archive;
    };
    // The reference reading: parse the whole tree, then decode it. The two other readers are
    // measured against its result.
    const auto byTree = [](const std::string& text) {
        Outcome outcome;
        Json document;
        try {
            document = json::parseLeavingInText(text, BackupArchive::contentPath);
        } catch (const json::DecodeError&) {
            // Both fields stay empty when the text does not parse. A streaming reader must
            // therefore not report the format and version of a text that later proves malformed,
            // as in the truncated version 6 case.
            return outcome;
        }
        const auto member = [&](const char* name) {
            return document.is_object() && document.contains(name) ? document[name] : Json();
        };
        // The check is given a container as an empty one of its kind.
        const auto plain = [](const Json& value) {
            return value.is_array() ? Json::array() : value.is_object() ? Json::object() : value;
        };
        // Taken before the decoding, for two reasons: the document is moved away just below, and
        // the check has to be known even when the decoding refuses the rest.
        if (document.is_object()) outcome.check.emplace(plain(member("format")), plain(member("version")));
        try {
            outcome.archive = BackupArchive::fromJsonLeavingContents(std::move(document), text);
        } catch (const json::DecodeError&) {
        } catch (const nlohmann::json::exception&) {
        }
        return outcome;
    };
    // The reader hands over format and version through a callback, with a null pointer for a
    // missing member. That becomes a null Json, to match what the tree reading yields.
    const auto asRead = [](const std::string& text) {
        Outcome outcome;
        try {
            outcome.archive =
                BackupArchive::readLeavingContents(text, [&](const Json* format, const Json* version) {
                    outcome.check.emplace(format ? *format : Json(), version ? *version : Json());
                });
        } catch (const json::DecodeError&) {
        } catch (const nlohmann::json::exception&) {
        }
        return outcome;
    };
    // The outline a check reads: the same verdicts, and the records' identifiers in their order.
    struct OutlineOutcome {
        Check check;
        std::optional<BackupArchive::Outline> outline;
    };
    const auto asOutline = [](const std::string& text) {
        OutlineOutcome outcome;
        try {
            // The same callback as for the full reading, so one expected check serves both.
            outcome.outline = BackupArchive::readOutline(text, [&](const Json* format, const Json* version) {
                outcome.check.emplace(format ? *format : Json(), version ? *version : Json());
            });
        } catch (const json::DecodeError&) {
        } catch (const nlohmann::json::exception&) {
        }
        return outcome;
    };
    // Generic so that it serves lines, families and attachments, whose record types differ. The
    // order is kept, because the outline is compared in order.
    const auto ids = [](const auto& records) {
        std::vector<Uuid> out;
        for (const auto& record : records) out.push_back(record.id);
        return out;
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const Outcome expected = byTree(text);
        const Outcome read = asRead(text);
        const OutlineOutcome outlined = asOutline(text);
        // Compared before the archives, and also for refused documents: a reader has to report the
        // same format and version even if it fails later.
        EXPECT_EQ(read.check, expected.check);
        EXPECT_EQ(outlined.check, expected.check);
        // An ASSERT, since the dereferences below need both results to be there whenever the
        // reference has one.
        ASSERT_EQ(read.archive.has_value(), expected.archive.has_value());
        ASSERT_EQ(outlined.outline.has_value(), expected.archive.has_value());
        if (!expected.archive) continue;
        EXPECT_EQ(*read.archive, *expected.archive);
        EXPECT_EQ(read.archive->contentsInText, expected.archive->contentsInText);
        const BackupArchive::Outline& outline = *outlined.outline;
        EXPECT_EQ(outline.format, expected.archive->format);
        EXPECT_EQ(outline.version, expected.archive->version);
        EXPECT_EQ(outline.header, expected.archive->header);
        EXPECT_EQ(outline.lines, ids(expected.archive->lines));
        EXPECT_EQ(outline.families, ids(expected.archive->families));
        // A missing attachment list and an empty one are different things to a restore, so
        // presence is compared before the identifiers.
        ASSERT_EQ(outline.attachments.has_value(), expected.archive->attachments.has_value());
        if (outline.attachments) {
            EXPECT_EQ(*outline.attachments, ids(*expected.archive->attachments));
        }
    }
    // Both ways accept the exported archive and what only adds unknown members.
    EXPECT_TRUE(asRead(good).archive);
    EXPECT_TRUE(asRead(cases[1].second).archive);
    EXPECT_FALSE(asRead(cases[3].second).archive);
}

// Read whole, then each content read again from the file as it is saved: the same vault when the
// file stayed as it was; refused with the target as it was when a content changed or went.
TEST_F(Restore, FromAFileReadsEachContentAgainAndRefusesAChangedOne) {
    const std::string text(archive.begin(), archive.end());
    // The offset of the first character of the first content, 21 being the length of the text
    // searched for.
    const std::size_t content = text.find("\"contentCiphertext\":\"") + 21;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool restores;
    };
    // The change is applied to the file only; the bytes passed along stay good. The shortened file
    // stops two characters into the first content.
    const std::vector<Case> cases = {
        {"unchanged", [](const fs::path&) {}, true},
        {"a content altered",
         [&](const fs::path& file) {
             std::string altered = text;
             // A and B are both Base64 characters and the length stays the same, so the altered
             // content still decodes. Only comparing it with what was read first can tell them
             // apart.
             altered[content] = altered[content] == 'A' ? 'B' : 'A';
             std::ofstream(file, std::ios::binary | std::ios::trunc) << altered;
         },
         false},
        {"shortened", [&](const fs::path& file) { fs::resize_file(file, content + 2); }, false},
        {"removed", [](const fs::path& file) { fs::remove(file); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root / "archive.tirelo";
        // Written anew each turn, because the previous case may have altered, cut or removed the
        // file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        // The call takes the bytes by move, and the fixture's archive is still needed for
        // comparison and for the next turn.
        Bytes bytes = archive;
        c.change(file);
        auto spy = target();
        const Bytes before = Backup::exportFrom(spy->inner());
        if (c.restores) {
            EXPECT_TRUE(Backup::restoreFromFile(std::move(bytes), file, *spy, true, rescue));
            EXPECT_EQ(Backup::exportFrom(spy->inner()), archive);
        } else {
            EXPECT_THROW_EQ(Backup::restoreFromFile(std::move(bytes), file, *spy, true, rescue),
                            TireloError::corruptedData);
            // Contents are read while they are being saved, so the refusal can come in the middle
            // of the replacement. The commit has to bring the previous vault back.
            EXPECT_EQ(Backup::exportFrom(spy->inner()), before);
        }
        // A turn may leave a copy behind, whether it succeeded or not, so the next one starts
        // without the directory.
        fs::remove_all(rescue);
    }
}

TEST_F(Restore, RefusesWithoutTheDeclarationBeforeReadingAnything) {
    auto spy = target();
    // These bytes are not JSON, yet the error is about the declaration: that argument is judged
    // before the archive is parsed.
    EXPECT_THROW_EQ(Backup::restore(bytesOf("\xFF pas du JSON"), *spy, false, rescue),
                    BackupError::storeNotDeclaredComplete);
    EXPECT_THROW_EQ(Backup::restore(archive, *spy, false, rescue), BackupError::storeNotDeclaredComplete);
    EXPECT_TRUE(spy->calls().empty());
}

TEST_F(Restore, RefusesAnOversizedArchiveUnread) {
    // Untouched anonymous pages cost no memory: only the size is looked at.
    const std::size_t size = Backup::maxArchiveSize + 1;
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // The failure value of mmap is MAP_FAILED, not a null pointer.
    ASSERT_NE(pages, MAP_FAILED);
    auto spy = target();
    EXPECT_THROW_EQ(
        Backup::restore(std::span(static_cast<const std::uint8_t*>(pages), size), *spy, true, rescue),
        TireloError::corruptedData);
    ::munmap(pages, size);
    EXPECT_TRUE(spy->calls().empty());
}

TEST_F(Restore, AcceptsTheEnvelopeBoundsThemselves) {
    // The lowest and the highest pair accepted. Their neighbours 0, 21, 8191 and 1073741825 are
    // among the refused archives above.
    for (auto [ops, mem] : {std::pair<int, std::int64_t>{1, 8192}, {20, 1073741824}}) {
        Bytes bounds = edited(archive, [&](Json& d) {
            d["header"]["envelope"]["opsLimit"] = ops;
            d["header"]["envelope"]["memLimit"] = mem;
            d["header"]["recoveryEnvelope"]["opsLimit"] = ops;
            d["header"]["recoveryEnvelope"]["memLimit"] = mem;
        });
        InMemoryVaultStore empty;
        EXPECT_EQ(Backup::restore(bounds, empty, true, rescue), std::nullopt);
        // The limits are stored as they came: the export gives back the same bytes.
        EXPECT_EQ(Backup::exportFrom(empty), bounds);
    }
}

TEST_F(Restore, StopsWhenTheSafetyCopyCannotBeWritten) {
    fs::create_directories(rescue.parent_path());
    // A plain file takes the place of the directory. The second attempt asks for a path below that
    // file, where no directory can be created either.
    std::ofstream(rescue) << "un fichier";
    auto spy = target();
    EXPECT_THROW_EQ(Backup::restore(archive, *spy, true, rescue), BackupError::safetyCopyNotWritten);
    EXPECT_THROW_EQ(Backup::restore(archive, *spy, true, rescue / "plus-bas"),
                    BackupError::safetyCopyNotWritten);
    // The spy served both attempts, so this count covers the two.
    EXPECT_EQ(changingCalls(*spy), 0);
}

TEST_F(Restore, StopsWhenLinesOrAttachmentsChangeBeforeTheFirstChange) {
    // The hooks fire on the second read, the one made after the copy to see whether the target
    // moved. They capture the spy by reference and run after the lambda that set them has
    // returned; the spy itself lives in the loop below.
    const std::vector<std::function<void(SpyStore&)>> otherWriters = {
        [](SpyStore& spy) { spy.beforeCall(Op::loadLines, 2, [&] { spy.inner().saveLine(someLine()); }); },
        [](SpyStore& spy) {
            spy.beforeCall(Op::loadLines, 2, [&] { spy.inner().deleteLine(spy.inner().loadLines()[0].id); });
        },
        [](SpyStore& spy) {
            spy.beforeCall(Op::loadAttachments, 2, [&] { spy.inner().saveAttachment(someAttachment()); });
        },
    };
    for (std::size_t i = 0; i < otherWriters.size(); ++i) {
        SCOPED_TRACE(i);
        fs::remove_all(rescue);
        auto spy = target();
        const Bytes before = Backup::exportFrom(spy->inner());
        otherWriters[i](*spy);
        EXPECT_THROW_EQ(Backup::restore(archive, *spy, true, rescue),
                        BackupError::targetChangedDuringRestore);
        EXPECT_EQ(changingCalls(*spy), 0);
        // The copy was on disk before the change was noticed, and it stays there, holding the
        // vault as it was before the other writer came.
        ASSERT_EQ(filesIn(rescue).size(), 1u);
        EXPECT_EQ(readFile(filesIn(rescue)[0]), before);
    }
}

// An attachment whose content is lost cannot be copied: the copy and the check before the first
// change count it alike, so the restore goes on, and says what the copy lacks.
TEST_F(Restore, OverAnAttachmentWithoutContentGoesOnAndTellsWhatTheCopyLacks) {
    ContentLosingStore damaged;
    fillVault(damaged);
    damaged.lost = {damaged.loadAttachments()[0].id};
    CopyOmissions omitted;
    // The last argument receives what the copy had to leave out; the restore does not fail because
    // of it.
    const auto copy = Backup::restore(archive, damaged, true, rescue, {}, &omitted);
    ASSERT_TRUE(copy);
    EXPECT_EQ(omitted, (CopyOmissions{.attachmentsWithoutContent = 1}));
    // The copy drops the damaged attachment altogether. Written without its content, it would make
    // the copy an archive that the check refuses.
    EXPECT_NO_THROW(Backup::verify(readFile(*copy)));
    EXPECT_EQ(BackupArchive::fromJson(json::parse(readFile(*copy))).attachments->size(), 1u);
    EXPECT_EQ(Backup::exportFrom(damaged.inner), archive);
}

TEST_F(Restore, WithoutAttachmentListKeepsTheTargetsAttachments) {
    // The member is removed, not emptied. A missing list leaves the target's attachments alone,
    // while a list that is present replaces them.
    Bytes noList = edited(archive, [](Json& d) { d.erase("attachments"); });
    auto spy = target();
    const auto attachmentsBefore = Backup::collectAttachments(spy->inner());
    ASSERT_TRUE(Backup::restore(noList, *spy, true, rescue));

    // Compared part by part, because the result is a mixture: header, lines and families from the
    // archive, attachments from the target.
    BackupArchive restored = BackupArchive::fromJson(json::parse(Backup::exportFrom(spy->inner())));
    BackupArchive expected = BackupArchive::fromJson(json::parse(archive));
    EXPECT_EQ(restored.header, expected.header);
    EXPECT_EQ(restored.lines, expected.lines);
    EXPECT_EQ(restored.families, expected.families);
    EXPECT_EQ(restored.attachments, attachmentsBefore);
    EXPECT_EQ(spy->count(Op::deleteAttachment) + spy->count(Op::saveAttachment), 0);
}

// Every call of the replacement may fail: the previous contents are there each time, and
// nothing is written after the failure (the replacement is one commit).
TEST_F(Restore, LeavesThePreviousContentsAfterAnyFailedReplacement) {
    Bytes noList = edited(archive, [](Json& d) { d.erase("attachments"); });
    // The document without a list takes a shorter path, with no attachment deleted or saved, so
    // its calls are tried separately.
    for (const Bytes* document : {&archive, &noList}) {
        // A first run without failure records the calls. Since target() holds the same vault each
        // time, the runs below make the same calls in the same order up to the failure.
        auto probe = target();
        Backup::restore(*document, *probe, true, rescue);
        // The whole replacement sits in a single scope, which is what lets a failure undo all of
        // it.
        EXPECT_EQ(probe->scopes(), 1);
        const auto log = probe->calls();
        // The search has no bound of its own: it relies on a successful restore making at least
        // one change.
        std::size_t firstChange = 0;
        while (!changes(log[firstChange].operation)) ++firstChange;

        for (std::size_t i = firstChange; i < log.size(); ++i) {
            SCOPED_TRACE(::testing::PrintToString(log[i]) + " #" + std::to_string(occurrence(log, i)));
            auto spy = target();
            const Bytes before = Backup::exportFrom(spy->inner());
            // The position in the log becomes an operation and its rank: if the log's second
            // deleteLine stands at i, the second deleteLine fails.
            spy->failOn(log[i].operation, occurrence(log, i), StoreFailure("remplacement"));
            EXPECT_THROW_EQ(Backup::restore(*document, *spy, true, rescue), StoreFailure("remplacement"));
            EXPECT_EQ(Backup::exportFrom(spy->inner()), before);
            // The log ends with the call that failed: for a failure at index 10 it holds 11
            // entries.
            EXPECT_EQ(spy->calls().size(), i + 1);
        }
    }
}

TEST_F(Restore, WithoutAttachmentListIntoAStoreWithoutHeaderKeepsItsAttachments) {
    Bytes noList = edited(archive, [](Json& d) { d.erase("attachments"); });
    SpyStore headerless;
    const StoredAttachment kept = someAttachment(Uuid::random(), 9);
    // An attachment without a header or lines does not count as a vault, so no copy is written and
    // the restore goes ahead.
    headerless.inner().saveAttachment(kept);
    EXPECT_EQ(Backup::restore(noList, headerless, true, rescue), std::nullopt);
    EXPECT_EQ(Backup::collectAttachments(headerless.inner()), std::vector{kept});
    EXPECT_EQ(headerless.count(Op::deleteAttachment) + headerless.count(Op::saveAttachment), 0);
    EXPECT_EQ(headerless.inner().loadLines().size(), 3u);
    EXPECT_FALSE(fs::exists(rescue));
}

TEST_F(Restore, IntoAStoreWithoutVaultWritesNoCopy) {
    SpyStore empty;
    EXPECT_EQ(Backup::restore(archive, empty, true, rescue), std::nullopt);
    EXPECT_EQ(Backup::exportFrom(empty.inner()), archive);
    EXPECT_FALSE(fs::exists(rescue));

    // Families without a header stay beside the archive's; stale attachments go.
    SpyStore partial;
    // Its identifier is random, so it matches no family of the archive and is not overwritten.
    StoredFamily stray = someFamily(Uuid::random(), 9);
    partial.inner().saveFamily(stray);
    partial.inner().saveAttachment(someAttachment(Uuid::random(), 9));
    EXPECT_EQ(Backup::restore(archive, partial, true, rescue), std::nullopt);
    auto families = partial.inner().loadFamilies();
    // The archive's two families and the stray one.
    EXPECT_EQ(families.size(), 3u);
    EXPECT_NE(std::find(families.begin(), families.end(), stray), families.end());
    EXPECT_EQ(Backup::collectAttachments(partial.inner()),
              *BackupArchive::fromJson(json::parse(archive)).attachments);

    SpyStore failing;
    // By the second saveLine one line has already been saved. There is no previous vault to return
    // to, so the store has to end up without lines or header.
    failing.failOn(Op::saveLine, 2, StoreFailure());
    EXPECT_THROW_EQ(Backup::restore(archive, failing, true, rescue), StoreFailure());
    EXPECT_TRUE(failing.inner().loadLines().empty());
    EXPECT_FALSE(failing.inner().loadHeader());
}

TEST_F(Restore, IntoAStoreWithoutVaultStopsOnLinesOrAHeader) {
    SpyStore lines;
    lines.inner().saveLine(someLine());
    // Lines present at the first read have an error of their own. There is no header with which
    // they could be copied, so the restore stops instead of deleting them.
    EXPECT_THROW_EQ(Backup::restore(archive, lines, true, rescue), BackupError::targetHasLinesWithoutHeader);
    EXPECT_EQ(changingCalls(lines), 0);

    SpyStore arriving;
    // Here the first read finds no lines and the second finds one, so the error is the one for a
    // target that changed.
    arriving.beforeCall(Op::loadLines, 2, [&] { arriving.inner().saveLine(someLine()); });
    EXPECT_THROW_EQ(Backup::restore(archive, arriving, true, rescue),
                    BackupError::targetChangedDuringRestore);
    EXPECT_EQ(changingCalls(arriving), 0);

    SpyStore header;
    // When the first read finds no header, the header is read again before anything is written. A
    // vault created in the meantime would otherwise be overwritten without a copy.
    header.beforeCall(Op::loadHeader, 2, [&] { header.inner().saveHeader(someHeader()); });
    EXPECT_THROW_EQ(Backup::restore(archive, header, true, rescue), BackupError::targetChangedDuringRestore);
    EXPECT_EQ(changingCalls(header), 0);
    EXPECT_FALSE(fs::exists(rescue));
}

TEST_F(Restore, TheRestoredVaultOpensWithThePasswordOfTheExportedOne) {
    // Kept for the comparison at the end: opening the restored envelope has to yield this very
    // key.
    auto key = SymmetricKey::random().value();
    InMemoryVaultStore exported;
    VaultHeader header;
    header.envelope = Envelope::seal(key, "mot de passe d'origine", KdfParams::cheapest());
    exported.saveHeader(header);
    exported.saveLine(someLine());

    InMemoryVaultStore here;
    VaultHeader current;
    // The vault in place has its own random key and its own password, so nothing could open by
    // coincidence.
    current.envelope =
        Envelope::seal(SymmetricKey::random().value(), "mot de passe d'ici", KdfParams::cheapest());
    here.saveHeader(current);
    // No password is passed: the envelope travels as it is inside the header, still sealed.
    ASSERT_TRUE(Backup::restore(Backup::exportFrom(exported), here, true, rescue));

    EXPECT_EQ(Envelope::open(here.loadHeader()->envelope, "mot de passe d'origine"), key);
    // The previous password went with the previous header, so after a restore only the exported
    // vault's password opens the store.
    EXPECT_THROW_EQ(Envelope::open(here.loadHeader()->envelope, "mot de passe d'ici"),
                    TireloError::wrongPassword);
}

}  // namespace
}  // namespace tirelo::test
