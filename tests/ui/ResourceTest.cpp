// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "UiTestSupport.h"
#include "ui/CommandIds.h"
#include "ui/CommandTarget.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/dialogs/TemplateDialog.h"
#include "ui/main/MailListWindow.h"
#include "ui/view/MessageViewWindow.h"

using namespace tolva;

namespace {

// Checks the resource templates the UI is built from: menu bars built by number through
// BuildMenuBar and compared as text from DumpMenuBar, the commands their items send, that every
// enabled item of the three main windows has a handler and each item a mnemonic of its own, dialog
// unit conversion, and dialog templates built by BuildDialog and laid out so no text is cut, plus
// four icons. RecordingTarget stands in for a window: it accepts every command number and records
// each one sent, so menus and dialogs can be built and triggered without a real window.
// UnboundMenuItems goes the other way and asks a real window's HandlesCommand about each enabled
// command item.
struct RecordingTarget : CommandTarget {
    std::vector<int> commands;
    void Command(int id) override { commands.push_back(id); }
    bool HandlesCommand(int) const override { return true; }
};

// Command numbers of the enabled items of window's menu bar that nothing handles.
QStringList UnboundMenuItems(QMainWindow& window) {
    // A dynamic_cast to a reference throws std::bad_cast when the window is not a CommandTarget.
    auto& target = dynamic_cast<CommandTarget&>(window);
    QStringList unbound;
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        // Command items are those that are not separators, open no submenu and carry an object
        // name; their number is read from the action's data.
        const bool command =
            !action->isSeparator() && action->menu() == nullptr && !action->objectName().isEmpty();
        if (command && action->isEnabled() && !target.HandlesCommand(action->data().toInt())) {
            // Each entry names the window and the item's text so the failure message says which
            // item lacks a handler.
            unbound << window.objectName() + ": " + action->text();
        }
    }
    return unbound;
}

}  // namespace

class ResourceTest : public QObject {
    Q_OBJECT
  private slots:
    void menusAreExactlyAsListed_data();
    void menusAreExactlyAsListed();
    void menuItemsDispatchTheirCommandNumbers();
    void everyEnabledMenuItemIsBound();
    void everyMenuItemHasItsOwnMnemonic();
    void dialogUnitsConvertWithTheFontsBaseUnits();
    void infoDialogTemplateIsLaidOutInDialogUnits();
    void everyDialogTemplateBuilds();
    void noDialogCutsATextAtAnyFontSize();
    void iconsRender();
};

void ResourceTest::menusAreExactlyAsListed_data() {
    QTest::addColumn<int>("menu");
    QTest::addColumn<QStringList>("items");
    // Each entry is the popup path, the item text and its command number, with "-" for a
    // separator, "\tF1" for a shown shortcut and a trailing "grayed" for an item built disabled.
    QTest::newRow("301 main") << 301
                              << QStringList{"&File/&New 101",
                                             "&File/&Open... 102",
                                             "&File/&Save 103",
                                             "&File/Save &as... 104",
                                             "&File/-",
                                             "&File/&Print... 105",
                                             "&File/Printer Setup... 107",
                                             "&File/-",
                                             "&File/E&xit 24340",
                                             "&Message/Info 109",
                                             "&Message/&View 111",
                                             "&Message/Delete 110",
                                             "&Message/-",
                                             "&Message/Send... 118",
                                             "&Message/Reply to... 133",
                                             "&Message/Move... 134",
                                             "&Message/Copy... 135",
                                             "&Message/Undelete 137",
                                             "&Message/Queue... 138",
                                             "&Message/-",
                                             "&Message/Reply All 190",
                                             "&Message/Forward 191",
                                             "&Message/Forward as Attachment 192",
                                             "&List/&Threads 170",
                                             "&List/&Filter 173",
                                             "&List/&Search Message Text... 171",
                                             "&List/Show &All 172",
                                             "Options/Preferences... 136",
                                             "Options/Directories+Files... 119",
                                             "Options/User... 120",
                                             "Options/Sending... 195",
                                             "&Help/&Index\tF1 112",
                                             "&Help/&Keyboard 113",
                                             "&Help/&Commands 114",
                                             "&Help/&Procedures 115 grayed",
                                             "&Help/&Using help 116 grayed",
                                             "&Help/-",
                                             "&Help/&About... 117",
                                             "&View/&Folder Pane 180",
                                             "&View/&Preview Pane 181",
                                             "&View/-",
                                             "&View/&Expand All Threads 182",
                                             "&View/&Collapse All Threads 183"};
    QTest::newRow("302 view") << 302
                              << QStringList{"File/Save As... 122",
                                             "File/-",
                                             "File/Print... 124",
                                             "File/Printer Setup... 123",
                                             "File/-",
                                             "File/Exit 24340",
                                             "File/-",
                                             "File/Save Attachment... 151",
                                             "Edit/Copy 24321",
                                             "Edit/-",
                                             "Edit/Find... 24326",
                                             "Edit/Find Next 24328",
                                             "Edit/-",
                                             "Edit/Source 150",
                                             "Edit/Word Wrap 160",
                                             "Edit/Show All Headers 184",
                                             "Message/Next 161",
                                             "Message/Previous 162",
                                             "Message/Next Unread 163",
                                             "Message/Delete 164",
                                             "Message/-",
                                             "Message/Reply All 190",
                                             "Message/Forward 191",
                                             "Message/Forward as Attachment 192"};
    // "Send! 121" has no popup path: it sits on the bar itself as a command.
    QTest::newRow("300 compose") << 300
                                 << QStringList{"File/Include/File... 126",
                                                "File/Include/Orig Message 132 grayed",
                                                "File/Save 127",
                                                "File/Save As... 128",
                                                "File/-",
                                                "File/Print... 130",
                                                "File/Printer Setup... 129",
                                                "File/-",
                                                "File/Exit 24340",
                                                "File/-",
                                                "File/Save Draft 193",
                                                "Edit/Undo 24325",
                                                "Edit/-",
                                                "Edit/Copy 24321",
                                                "Edit/Cut 24320",
                                                "Edit/Paste 24322",
                                                "Edit/-",
                                                "Edit/Find... 24326",
                                                "Edit/Find Next 24328",
                                                "Edit/Replace... 24327",
                                                "Edit/-",
                                                "Edit/Headers... 131",
                                                "Edit/Attach File... 139",
                                                "Edit/-",
                                                "Edit/Check Spelling 194",
                                                "Send! 121"};
}

void ResourceTest::menusAreExactlyAsListed() {
    QFETCH(int, menu);
    QFETCH(QStringList, items);
    RecordingTarget target;
    QMenuBar bar;
    // BuildMenuBar's result is tested as a bool; an unknown menu number gives false, as the next
    // test checks with 399.
    QVERIFY(static_cast<bool>(BuildMenuBar(menu, bar, target)));
    QCOMPARE(DumpMenuBar(bar), items);
}

void ResourceTest::menuItemsDispatchTheirCommandNumbers() {
    RecordingTarget target;
    QMenuBar bar;
    QVERIFY(static_cast<bool>(BuildMenuBar(300, bar, target)));
    for (int id : {CM_INCLUDEFILE, CM_SEND, CM_EXIT}) {
        // Items are found by an object name equal to their command number in decimal.
        QAction* action = bar.findChild<QAction*>(QString::number(id));
        QVERIFY(action != nullptr);
        QCOMPARE(action->data().toInt(), id);
        // Triggering an item sends its number to the target, which records the three in order.
        action->trigger();
    }
    QCOMPARE(target.commands, (std::vector<int>{CM_INCLUDEFILE, CM_SEND, CM_EXIT}));
    QVERIFY(!BuildMenuBar(399, bar, target));
}

void ResourceTest::everyEnabledMenuItemIsBound() {
    TestApplication app;
    MailListWindow main;
    MessageViewWindow view;
    ComposeWindow compose;
    QStringList unbound =
        UnboundMenuItems(main) + UnboundMenuItems(view) + UnboundMenuItems(compose);
    QVERIFY2(unbound.isEmpty(), qPrintable(unbound.join(", ")));
    // One number, one command: two items of a window with one number would run one handler.
    for (QMainWindow* window : std::initializer_list<QMainWindow*>{&main, &view, &compose}) {
        QMap<QString, QString> textOf;
        for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
            if (action->isSeparator() || action->menu() != nullptr ||
                action->objectName().isEmpty()) {
                continue;
            }
            // value gives an empty string for a number not seen yet, so the first item passes; a
            // later item with the same number must carry the same text.
            const QString other = textOf.value(action->objectName());
            QVERIFY2(other.isEmpty() || other == action->text(),
                     qPrintable(action->objectName() + ": " + other + " and " + action->text()));
            textOf.insert(action->objectName(), action->text());
        }
    }
    // Include Orig is grayed in a new message but enabled in every reply.
    QVERIFY(compose.HandlesCommand(CM_INCLUDEORIG));
}

// Alt and a letter reach every item: each item of a menu has a mnemonic no other item of that
// menu has, and what the user reads is still the template's text.
void ResourceTest::everyMenuItemHasItsOwnMnemonic() {
    const auto mnemonicOf = [](const QString& text) {
        // The marked letter is the one after the first "&" followed by something other than "&",
        // lowercased; "P&rinter Setup..." gives 'r', and no marker gives a null QChar, which fails
        // the check below.
        const qsizetype at = text.indexOf(QRegularExpression("&[^&]"));
        return at < 0 ? QChar() : text.at(at + 1).toLower();
    };
    // Removing every "&" compares texts as the user reads them, whatever letter is marked.
    const auto shown = [](QString text) { return text.remove('&'); };
    for (int menu : {MENU_COMPOSE, MENU_MAIN, MENU_VIEW}) {
        RecordingTarget target;
        QMenuBar bar;
        QVERIFY(static_cast<bool>(BuildMenuBar(menu, bar, target)));
        // The bar's own actions form one group and each popup's actions another; letters need only
        // be distinct within a group.
        std::vector<QList<QAction*>> menus{bar.actions()};
        for (QMenu* popup : bar.findChildren<QMenu*>()) {
            menus.push_back(popup->actions());
        }
        for (const QList<QAction*>& actions : menus) {
            QSet<QChar> used;
            for (QAction* action : actions) {
                if (action->isSeparator()) {
                    continue;
                }
                const QString name = QString::number(menu) + ": " + action->text();
                const QChar letter = mnemonicOf(action->text());
                QVERIFY2(!letter.isNull() && !used.contains(letter), qPrintable(name));
                used.insert(letter);
                // When the builder kept the template's text in this property, only the marking may
                // differ from it.
                const QVariant templateText = action->property("templateText");
                if (templateText.isValid()) {
                    QCOMPARE(shown(action->text()), shown(templateText.toString()));
                }
            }
        }
    }
    // Letters the template chose stay; the others take the first free letter of their text.
    RecordingTarget target;
    QMenuBar bar;
    QVERIFY(static_cast<bool>(BuildMenuBar(MENU_MAIN, bar, target)));
    QCOMPARE(bar.findChild<QAction*>("110")->text(), QString("&Delete"));
    // In the File menu &New, &Open, &Save, Save &as and &Print take n, o, s, a and p, so unmarked
    // "Printer Setup..." takes r, its first free letter.
    QCOMPARE(bar.findChild<QAction*>("107")->text(), QString("P&rinter Setup..."));
    QCOMPARE(bar.findChild<QAction*>("24340")->text(), QString("E&xit"));
}

void ResourceTest::dialogUnitsConvertWithTheFontsBaseUnits() {
    // The old 8 x 16 system font: 4 dialog units across a character, 8 down.
    const DialogBaseUnits system{8, 16};
    // With 8 x 16 base units a horizontal unit is 8/4 = 2 pixels and a vertical one 16/8 = 2, so
    // (38, 5, 108, 8) doubles to (76, 10, 216, 16).
    QCOMPARE(DialogUnitsToPixels(QRect(38, 5, 108, 8), system), QRect(76, 10, 216, 16));
    QCOMPARE(DialogUnitsToPixels(QRect(181, 128, 3, 1), system), QRect(362, 256, 6, 2));
    const DialogBaseUnits narrow{7, 15};
    // Results are rounded: 2 x 7/4 = 3.5 gives 4, 32 x 7/4 = 56, 5 x 15/8 = 9.375 gives 9 and 8 x
    // 15/8 = 15.
    QCOMPARE(DialogUnitsToPixels(QRect(2, 5, 32, 8), narrow), QRect(4, 9, 56, 15));
    // Base units measured from the default font must be plausible: wider than 2 pixels and taller
    // than wide.
    const DialogBaseUnits measured = BaseUnitsOf(QFont());
    QVERIFY(measured.width > 2 && measured.height > measured.width);
}

void ResourceTest::infoDialogTemplateIsLaidOutInDialogUnits() {
    TestApplication test;
    TemplateDialog dialog(IDD_MSGINFO, nullptr);
    const DialogBaseUnits base = BaseUnitsOf(dialog.font());
    QCOMPARE(dialog.windowTitle(), QString("Message Information"));
    // The template's size is the smallest the dialog gets; Qt's layout may make it larger.
    const QSize templateSize = DialogUnitsToPixels(QRect(8, 18, 181, 128), base).size();
    QVERIFY(dialog.width() >= templateSize.width() && dialog.height() >= templateSize.height());
    // Control 506 is the location field, sixth in the tab order checked below.
    auto* location = dialog.Item<QLineEdit>(506);
    QVERIFY(location != nullptr);
    QVERIFY(location->isReadOnly());
    QVERIFY(!location->hasFrame());
    auto* ok = dialog.Item<QPushButton>(IDOK);
    QCOMPARE(ok->text(), QString("Ok"));
    QVERIFY(ok->isDefault());
    // Tab order is template order: date, from, subject, to, size, location, offset.
    QWidget* field = dialog.Item<QWidget>(501);
    QStringList order;
    // Walks the focus chain from the date field and keeps only widgets that can take focus until
    // seven are collected.
    while (order.size() < 7) {
        if (field->focusPolicy() != Qt::NoFocus) {
            order << field->objectName();
        }
        field = field->nextInFocusChain();
    }
    QCOMPARE(order, (QStringList{"501", "502", "503", "504", "505", "506", "512"}));
    // Labels carry the object name "-1"; all seven are found and the first is right-aligned.
    const auto labels = dialog.findChildren<QLabel*>("-1");
    QCOMPARE(labels.size(), 7);
    QCOMPARE(labels.front()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Escape (reject) ends the dialog with Cancel.
    dialog.reject();
    // result() is expected to hold IDCANCEL rather than QDialog::Rejected after reject.
    QCOMPARE(dialog.result(), IDCANCEL);
}

// Laid out by Qt: at the usual font and at half as large again every label, button and
// checkbox has the room its text needs, no two controls overlap, and the buttons that end a
// dialog sit below everything else.
void ResourceTest::noDialogCutsATextAtAnyFontSize() {
    TestApplication test;
    // The same dialog numbers as everyDialogTemplateBuilds, plus 32529.
    const int dialogs[] = {600, 601, 602, 603, 604, 605, 606, 607, 608, 32528, 32529};
    for (const double scale : {1.0, 1.5}) {
        for (const int id : dialogs) {
            const QString name = QString("dialog %1 at %2x").arg(id).arg(scale);
            RecordingTarget target;
            QDialog dialog;
            QFont font = dialog.font();
            // The second pass scales the point size by 1.5 before the template is built, so the
            // layout must adapt to the larger text.
            font.setPointSizeF(font.pointSizeF() * scale);
            dialog.setFont(font);
            QVERIFY2(static_cast<bool>(BuildDialog(id, dialog, target)), qPrintable(name));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QList<QWidget*> controls;
            // Only visible direct children count as controls; nested widgets are laid out by their
            // parent.
            for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible()) {
                    controls << child;
                }
            }
            int lowestField = 0;
            for (QWidget* control : controls) {
                const QString what = name + " control " + control->objectName();
                QVERIFY2(dialog.rect().contains(control->geometry()), qPrintable(what));
                const bool text = qobject_cast<QLabel*>(control) != nullptr ||
                                  qobject_cast<QAbstractButton*>(control) != nullptr;
                if (text) {
                    // A label or button narrower than its size hint would show its text cut.
                    QVERIFY2(control->width() >= control->sizeHint().width(),
                             qPrintable(what + " is cut"));
                }
                // Every pair is checked, each twice; QFAIL ends the test at the first overlap with
                // both names.
                for (QWidget* other : controls) {
                    if (other != control && other->geometry().intersects(control->geometry())) {
                        QFAIL(qPrintable(what + " overlaps " + other->objectName()));
                    }
                }
                // Controls named "1" and "2" are the buttons that end the dialog, as the failure
                // message below calls "1" OK/Done.
                const bool endsDialog =
                    control->objectName() == "1" || control->objectName() == "2";
                // Other push buttons are left out too, so lowestField is the bottom of the lowest
                // non-button control.
                if (!endsDialog && qobject_cast<QPushButton*>(control) == nullptr) {
                    lowestField = std::max(lowestField, control->geometry().bottom());
                }
            }
            // Button "1" must start strictly below that bottom edge.
            QVERIFY2(dialog.findChild<QPushButton*>("1")->geometry().top() > lowestField,
                     qPrintable(name + ": OK/Done is not below the fields"));
        }
    }
}

void ResourceTest::everyDialogTemplateBuilds() {
    TestApplication test;
    const std::pair<int, const char*> dialogs[] = {
        {600, "About TolvaMail"},     {601, "Message Header"},
        {602, "Directories + Files"}, {603, "Message Information"},
        {604, "User Options"},        {605, "Preferences"},
        {606, "Save Attachment"},     {607, "Sending"},
        {608, "Provider Account"},    {32528, "Search"}};
    // Each template must build, carry its caption and have a button named "1".
    for (const auto& [id, caption] : dialogs) {
        RecordingTarget target;
        QDialog dialog;
        QVERIFY2(static_cast<bool>(BuildDialog(id, dialog, target)), caption);
        QCOMPARE(dialog.windowTitle(), QString(caption));
        QVERIFY(dialog.findChild<QPushButton*>("1") != nullptr);
    }
    RecordingTarget target;
    QDialog header;
    QVERIFY(static_cast<bool>(BuildDialog(IDD_HEADERS, header, target)));
    // Button 509 of the header dialog sends its number to the target, which records it once.
    header.findChild<QPushButton*>("509")->click();
    QCOMPARE(target.commands, std::vector<int>{509});
}

void ResourceTest::iconsRender() {
    // Icons 401 to 404 must each give a non-null 32 x 32 pixmap; the failing number is named in
    // the message.
    for (int id = 401; id <= 404; ++id) {
        const QIcon icon = ResourceIcon(id);
        QVERIFY2(!icon.pixmap(32, 32).isNull(), qPrintable(QString::number(id)));
    }
}

QTEST_MAIN(ResourceTest)
#include "ResourceTest.moc"
