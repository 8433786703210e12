/*
 * Gives the file page tests JSON rows, typed keys and a page fixture whose `folders` map stands
 * for the remote tree. A test fills the map with serve(), and the handler from serveFolders()
 * looks a path up when its request arrives, so a reply can be added or swapped while a page is up.
 * Tests then push a page with open() or openListed() and act on it through helpers that find
 * widgets by object name or dialog title. listPaths() and operations() split the backend's request
 * log into listings and the rest, which shows what the page really sent.
 */
#pragma once
// Drives the file manager in a real window against the stand-in backend: folders served by
// path, the dialogs it opens found and answered as a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "pages/server/files/files_page.h"
#include "pages/server/files/files_prompt_dialog.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

namespace files_test {

inline const QString kBase = QStringLiteral("/workspaces/w1/servers/s1/files");

// The defaults describe an empty plain file. `modTime` is in seconds since the epoch.
inline Json entry(const std::string& name, bool dir = false, qint64 size = 0, qint64 modTime = 0,
                  const std::string& perms = "rw-r--r--") {
    return {{"name", name},
            {"size", size},
            {"is_dir", dir},
            {"mod_time", modTime},
            {"permissions", perms}};
}

// Types text as key events, one per character, so Chinese text arrives like typed text.
inline void typeText(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        // A line feed is a control character, not printable text, so it goes in as the Return key.
        if (c == u'\n') {
            QTest::keyClick(field, Qt::Key_Return);
            continue;
        }
        // The key code is 0 and the character travels in the event's text, so characters without a
        // key of their own work too.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

}  // namespace files_test

class FilesFixture : public PageFixture {
protected:
    // Listings by folder path; a folder not in the map answers 404.
    QMap<QString, StubReply> folders;

    // Needs `_backend`, so init() calls it after startWindow().
    void serveFolders() {
        _backend->onHandler("GET", files_test::kBase + "/list", [this](const StubRequest& r) {
            const QString path = r.queryValue(QStringLiteral("path"));
            if (folders.contains(path)) return folders.value(path);
            return StubReply::json({{"message", "目录不存在"}}, 404);
        });
    }

    // Replaces an earlier reply for the same path, as the retry test does to turn a 502 into a
    // listing.
    void serve(const QString& path, Json entries) {
        folders.insert(path, StubReply::json(std::move(entries)));
    }

    // Returns while the first listing is still under way; use it to see the loading state.
    FilesPage* open(const QString& os = QStringLiteral("Ubuntu 22.04")) {
        auto* page = new FilesPage(QStringLiteral("w1"), QStringLiteral("s1"), os);
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // Opens the page and waits for its first listing.
    FilesPage* openListed(const QString& os = QStringLiteral("Ubuntu 22.04")) {
        FilesPage* page = open(os);
        // Null after five seconds, so callers check the result. A page only means that loading
        // ended, not that the listing succeeded.
        if (!QTest::qWaitFor([page] { return !page->isLoading(); }, 5000)) return nullptr;
        return page;
    }

    QStringList listPaths() const {
        QStringList out;
        for (const StubRequest& r : _backend->requestsTo("GET", files_test::kBase + "/list"))
            out << r.queryValue(QStringLiteral("path"));
        return out;
    }

    // Every request but the listings.
    QList<StubRequest> operations() const {
        // The probe that follows letAnswersArrive() is kept, so "nothing was sent" reads as a size
        // of 1.
        QList<StubRequest> out;
        for (const StubRequest& r : _backend->requests())
            if (!r.path.endsWith(QLatin1String("/files/list"))) out << r;
        return out;
    }

    static KitTable<FileEntry>* table(FilesPage* page) {
        return page->findChild<KitTable<FileEntry>*>(QStringLiteral("filesTable"));
    }

    static QStringList shownNames(FilesPage* page) {
        QStringList out;
        // A hidden table may still hold rows, and those are not shown to anyone.
        if (!table(page)->isVisible()) return out;
        for (const FileEntry& e : table(page)->rows()) out << e.name;
        return out;
    }

    // The index counts filtered and sorted rows, so it goes stale with the next filter or reload.
    static int rowOf(FilesPage* page, const QString& name) {
        const QList<FileEntry>& rows = table(page)->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) return i;
        return -1;
    }

    // Clicks a row where its name is, as a user opens an entry.
    static bool clickRow(FilesPage* page, const QString& name) {
        const int row = rowOf(page, name);
        if (row < 0) return false;
        table(page)->scrollToRow(row);
        QWidget* view = table(page)->rowView(row);
        if (!view) return false;
        // 40 pixels from the left falls in the name column, away from the action buttons in column
        // 4.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, view->height() / 2));
        return true;
    }

    // Finds hidden buttons too: a folder row has a "downloadButton", so check isHidden() rather
    // than null.
    static QAbstractButton* rowButton(FilesPage* page, const QString& name, const char* button) {
        const int row = rowOf(page, name);
        if (row < 0) return nullptr;
        table(page)->scrollToRow(row);
        QWidget* cell = table(page)->cellView(row, 4);
        return cell ? cell->findChild<QAbstractButton*>(QString::fromLatin1(button)) : nullptr;
    }

    static KitButton* button(FilesPage* page, const char* name) {
        return page->findChild<KitButton*>(QString::fromLatin1(name));
    }

    static void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    static QString pathLine(FilesPage* page) {
        return page->findChild<KitText*>(QStringLiteral("filesPath"))->text();
    }

    // Empty once the bar is gone, so an old message never passes for a new one.
    QString snack() const {
        return _window->snackBar()->isShowing() ? _window->snackBar()->text() : QString();
    }

    // The dialog of that title that is open now, or null.
    static QDialog* dialogTitled(QWidget* within, const QString& title) {
        for (QDialog* d : within->findChildren<QDialog*>())
            if (d->isVisible() && d->windowTitle() == title) return d;
        return nullptr;
    }

    static QPushButton* buttonIn(QDialog* dialog, const QString& text) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    // Waits for the prompt, puts `text` in its field and presses "确定" (or "取消").
    static bool answerPrompt(FilesPage* page, const QString& title, const QString& text,
                             bool confirm = true) {
        QDialog* dialog = nullptr;
        // The lambda stores the dialog it finds, so the wait and the lookup are one step.
        // setText() below replaces any prefilled name. The press is not the end of the operation:
        // callers still wait for a snack or a request.
        if (!QTest::qWaitFor([&] { return (dialog = dialogTitled(page, title)) != nullptr; }, 5000))
            return false;
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("promptField"));
        field->setText(text);
        click(buttonIn(dialog, confirm ? QStringLiteral("确定") : QStringLiteral("取消")));
        return true;
    }

    static bool answerQuestion(FilesPage* page, const QString& title, const QString& buttonText,
                               QString* message = nullptr) {
        QDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = dialogTitled(page, title)) != nullptr; }, 5000))
            return false;
        // Read before the click, which may close the dialog. The labels are joined with "|", so
        // callers test with contains().
        if (message) {
            QStringList texts;
            for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
            *message = texts.join(u'|');
        }
        QPushButton* b = buttonIn(dialog, buttonText);
        if (!b) return false;
        click(b);
        return true;
    }

    static QPlainTextEdit* editor(FilesPage* page) {
        return page->findChild<QPlainTextEdit*>(QStringLiteral("previewEditor"));
    }
    static QPlainTextEdit* viewer(FilesPage* page) {
        return page->findChild<QPlainTextEdit*>(QStringLiteral("previewText"));
    }
    static QString previewInfo(FilesPage* page) {
        return page->findChild<QLabel*>(QStringLiteral("previewInfo"))->text();
    }

    // Opens a text file from the listing and waits for its preview.
    bool openFile(FilesPage* page, const QString& name) {
        if (!clickRow(page, name)) return false;
        // The name check rules out a preview left open from another file; the busy check waits for
        // the read to end.
        return QTest::qWaitFor([&] { return page->openName() == name && !page->isBusy(); }, 5000);
    }
};
