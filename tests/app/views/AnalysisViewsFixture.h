/*
 * Sets up widget tests over an unlocked session, with a clipboard that only records in memory. A
 * test saves its entries with put(), hands the widget under test to keep(), finds the parts by
 * object name with child(), and calls settle() before reading what they show. The fixture owns
 * that one widget and destroys it while the session is still alive.
 */
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/services/PasteboardWriting.h"
#include "Tirelo/services/SecretClipboard.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {

// The clipboard as a list of what was put on it.
class RecordingPasteboard final : public PasteboardWriting {
public:
    std::int64_t changeCount() override { return changes; }
    void writeConcealed(std::string_view value) override {
        written.emplace_back(value);
        ++changes;
    }
    void clearContents() override {
        ++clears;
        ++changes;
    }
    std::vector<std::string> written;
    std::int64_t changes = 0;
    int clears = 0;
};

// An unlocked session, a clipboard for secrets over a recording pasteboard, and entries written
// with their history as they are.
class AnalysisViewsFixture : public SessionFixture {
protected:
    AnalysisViewsFixture() { unlockedSession(); }
    ~AnalysisViewsFixture() override {
        widget_.reset();
        QApplication::processEvents();
        // processEvents() does not deliver deferred deletions, so they are sent by hand before the
        // session goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Entry put(EntryFields fields, std::vector<EntryVersion> versions = {}, double updated = 0) {
        ++made_;
        // An updated of 0 stands for "not given": the first entry then gets 1001, the second 1002,
        // so later entries have later dates.
        Entry entry(Uuid::random(), std::move(fields), std::nullopt, std::move(versions), std::nullopt,
                    Date(100 + made_), Date(updated ? updated : 1000 + made_), Date(100 + made_), false);
        session().vault()->saveEntry(entry);
        session().refresh();
        return entry;
    }
    static EntryVersion version(EntryFields fields, double at) {
        return EntryVersion(std::move(fields), Date(at));
    }

    template <class W>
    W* keep(W* widget) {
        // Takes ownership: the widget kept before is deleted here, and the caller must not delete
        // the new one.
        widget_.reset(widget);
        widget->resize(720, 600);
        widget->show();
        return widget;
    }
    template <class W>
    static W* child(QObject* root, const QString& name) {
        W* found = root ? root->findChild<W*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Lets queued reloads, the works they start (the rows are computed on a worker) and deferred
    // deletions run.
    void settle() {
        // The end of one work may queue another reload, hence the rounds; their number is bounded
        // so that a session that never rests cannot hang the test.
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 3; ++i) {
                QApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            if (!session().travail()) return;
            EXPECT_TRUE(waitUntil([&] { return !session().travail(); }));
        }
    }
    static std::string text(const QString& value) { return value.toStdString(); }

    // Must stay declared before the clipboard, which is built from it.
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    SecretClipboard clipboard{pasteboard};

private:
    std::unique_ptr<QWidget> widget_;
    int made_ = 0;
};

}  // namespace tirelo::test
