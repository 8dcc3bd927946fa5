// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/ResourceBuilder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "ui/CommandTarget.h"

// The templates and icons are compiled into this static library; register them before use.
static void RegisterResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tolva {

namespace {

void EnsureResources() {
    static const bool registered = (RegisterResources(), true);
    (void)registered;
}

QJsonDocument LoadTemplate(const QString& path) {
    EnsureResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll());
}

QRect RectOf(const QJsonValue& value) {
    const QJsonArray rect = value.toArray();
    return QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
}

// "shortcut" is one key sequence ("Ctrl+O") or a list of them (["Return", "Enter"]).
QList<QKeySequence> ShortcutsOf(const QJsonValue& value) {
    QList<QKeySequence> keys;
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray{value};
    for (const QJsonValue& key : list) {
        if (key.isString()) {
            keys << QKeySequence(key.toString(), QKeySequence::PortableText);
        }
    }
    return keys;
}

// The letter of text that Alt (or the open menu) reaches it by, lower case; 0 for none.
QChar MnemonicOf(const QString& text) {
    for (qsizetype i = text.indexOf('&'); i >= 0 && i + 1 < text.size();
         i = text.indexOf('&', i + 2)) {
        if (text.at(i + 1) != '&') {
            return text.at(i + 1).toLower();
        }
    }
    return {};
}

// Gives every item of a menu that the template left without a mnemonic the first letter of
// its text that no other item of the menu uses. The template's own text stays readable as
// the action's "templateText".
void AddMnemonics(const QList<QAction*>& actions) {
    QSet<QChar> used;
    for (QAction* action : actions) {
        if (const QChar letter = MnemonicOf(action->text()); !letter.isNull()) {
            used.insert(letter);
        }
    }
    for (QAction* action : actions) {
        const QString text = action->text();
        if (action->isSeparator() || !MnemonicOf(text).isNull()) {
            continue;
        }
        const qsizetype end = text.contains('\t') ? text.indexOf('\t') : text.size();
        for (qsizetype i = 0; i < end; ++i) {
            if (text.at(i).isLetterOrNumber() && !used.contains(text.at(i).toLower())) {
                used.insert(text.at(i).toLower());
                action->setProperty("templateText", text);
                action->setText(QString(text).insert(i, '&'));
                break;
            }
        }
    }
}

QAction* AddCommand(QWidget& menu, const QJsonObject& item, CommandTarget& target) {
    const int id = item.value("id").toInt();
    auto* action = new QAction(item.value("text").toString(), &menu);
    action->setObjectName(QString::number(id));
    action->setData(id);
    action->setEnabled(!item.value("grayed").toBool());
    action->setShortcuts(ShortcutsOf(item.value("shortcut")));
    QObject::connect(action, &QAction::triggered, &menu, [&target, id] { target.Command(id); });
    menu.addAction(action);
    return action;
}

void AddMenuItems(QMenu& menu, const QJsonArray& items, CommandTarget& target) {
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        if (item.value("separator").toBool()) {
            menu.addSeparator();
        } else if (item.contains("popup")) {
            QMenu* popup = menu.addMenu(item.value("popup").toString());
            AddMenuItems(*popup, item.value("items").toArray(), target);
        } else {
            AddCommand(menu, item, target);
        }
    }
    AddMnemonics(menu.actions());
}

Qt::Alignment AlignmentOf(const QJsonObject& control) {
    const QString align = control.value("align").toString();
    if (align == "right") {
        return Qt::AlignRight | Qt::AlignTop;
    }
    if (align == "center") {
        return Qt::AlignHCenter | Qt::AlignTop;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

QWidget* MakeControl(const QJsonObject& control, QDialog& dialog, CommandTarget& target) {
    const QString kind = control.value("kind").toString();
    const QString text = control.value("text").toString();
    const int id = control.value("id").toInt();
    if (kind == "label") {
        auto* label = new QLabel(text, &dialog);
        label->setAlignment(AlignmentOf(control));
        return label;
    }
    if (kind == "edit") {
        auto* edit = new QLineEdit(&dialog);
        edit->setFrame(control.value("border").toBool(true));
        if (control.value("readOnly").toBool()) {
            // Read-only fields sit on the dialog's own background, as read-only edits always did.
            edit->setReadOnly(true);
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
        return edit;
    }
    if (kind == "checkbox") {
        return new QCheckBox(text, &dialog);
    }
    if (kind == "combobox") {
        auto* combo = new QComboBox(&dialog);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setProperty("sorted", control.value("sorted").toBool());
        return combo;
    }
    if (kind == "listbox") {
        auto* list = new QListWidget(&dialog);
        list->setProperty("sorted", control.value("sorted").toBool());
        return list;
    }
    if (kind == "button") {
        auto* button = new QPushButton(text, &dialog);
        button->setDefault(control.value("default").toBool());
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [&target, id] { target.Command(id); });
        return button;
    }
    return nullptr;
}

// Our fonts run wider than the ones the templates were drawn for: a label too narrow for its
// text grows away from the side it is aligned to, so that no letter is cut off.
QRect FitLabel(const QLabel& label, QRect place, int dialogWidth) {
    const int extra = label.sizeHint().width() - place.width();
    if (extra <= 0) {
        return place;
    }
    const Qt::Alignment align = label.alignment();
    if (align & Qt::AlignRight) {
        place.setLeft(std::max(0, place.left() - extra));
    } else if (align & Qt::AlignHCenter) {
        place.setLeft(std::max(0, place.left() - extra / 2));
        place.setRight(std::min(dialogWidth - 1, place.right() + extra - extra / 2));
    } else {
        place.setRight(std::min(dialogWidth - 1, place.right() + extra));
    }
    return place;
}

// Widgets that take the room a window gives them: fields grow with the dialog.
bool Grows(const QWidget& widget) {
    return qobject_cast<const QLineEdit*>(&widget) != nullptr ||
           qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QListWidget*>(&widget) != nullptr;
}

// A template whose controls carry "grid" places is laid out by Qt, so that no text is cut at
// any font size: each control goes to its [row, column, rows, columns] cell (controls sharing a
// cell stand side by side), and those marked "grid": "buttons" end the dialog in one row on
// the right. The template's rectangle stays the dialog's smallest size.
void ArrangeInGrid(QDialog& dialog, const std::vector<std::pair<QJsonObject, QWidget*>>& placed,
                   QSize templateSize) {
    auto* outer = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    std::map<std::pair<int, int>, QHBoxLayout*> shared;
    // Tab goes in the template's order, the buttons that end the dialog last.
    std::vector<std::pair<std::pair<int, int>, QWidget*>> reading;
    constexpr int kLast = 1 << 20;
    for (const auto& [control, widget] : placed) {
        const QJsonValue where = control.value("grid");
        if (where.toString() == "buttons") {
            buttons->addWidget(widget);
            reading.push_back({{kLast, static_cast<int>(reading.size())}, widget});
            continue;
        }
        const QJsonArray cell = where.toArray();
        const int row = cell.at(0).toInt();
        const int column = cell.at(1).toInt();
        const int rows = cell.at(2).toInt(1);
        const int columns = cell.at(3).toInt(1);
        reading.push_back({{0, static_cast<int>(reading.size())}, widget});
        if (Grows(*widget)) {
            // Room for an address or a path at a glance.
            widget->setMinimumWidth(widget->fontMetrics().averageCharWidth() * 28);
            grid->setColumnStretch(column + columns - 1, 1);
            if (qobject_cast<QListWidget*>(widget) != nullptr) {
                grid->setRowStretch(row + rows - 1, 1);
            }
        }
        const std::pair<int, int> key{row, column};
        if (QLayoutItem* taken = grid->itemAtPosition(row, column); taken != nullptr) {
            if (!shared.contains(key)) {
                auto* side = new QHBoxLayout;
                QWidget* first = taken->widget();
                grid->removeWidget(first);
                side->addWidget(first);
                grid->addLayout(side, row, column, rows, columns);
                shared[key] = side;
            }
            shared[key]->addWidget(widget);
            continue;
        }
        const Qt::Alignment align =
            qobject_cast<QLabel*>(widget) != nullptr
                ? (AlignmentOf(control) & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter
                : Qt::Alignment();
        grid->addWidget(widget, row, column, rows, columns, align);
    }
    std::stable_sort(reading.begin(), reading.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QWidget* previous = nullptr;
    for (const auto& entry : reading) {
        QWidget* widget = entry.second;
        if (widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
    outer->addLayout(grid);
    outer->addStretch(0);
    outer->addLayout(buttons);
    dialog.setMinimumSize(templateSize.expandedTo(outer->minimumSize()));
    dialog.resize(templateSize.expandedTo(outer->sizeHint()));
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    // Measured the way the old dialog manager did: the average width of the 52 letters.
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

int HorizontalDialogUnitsToPixels(int units, DialogBaseUnits base) {
    return (units * base.width + 2) / 4;
}

QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base) {
    auto y = [&](int value) { return (value * base.height + 4) / 8; };
    return QRect(HorizontalDialogUnitsToPixels(units.x(), base), y(units.y()),
                 HorizontalDialogUnitsToPixels(units.width(), base), y(units.height()));
}

TemplateBuild BuildMenuBar(int menuId, QMenuBar& bar, CommandTarget& target) {
    const QJsonDocument menu = LoadTemplate(QString(":/menus/%1.json").arg(menuId));
    if (!menu.isArray()) {
        return {QString("Menu template %1 is missing or not a list of items").arg(menuId)};
    }
    for (const QJsonValue& value : menu.array()) {
        const QJsonObject item = value.toObject();
        if (item.contains("popup")) {
            QMenu* popup = bar.addMenu(item.value("popup").toString());
            AddMenuItems(*popup, item.value("items").toArray(), target);
        } else {
            AddCommand(bar, item, target);
        }
    }
    AddMnemonics(bar.actions());
    return {};
}

TemplateBuild BuildDialog(int dialogId, QDialog& dialog, CommandTarget& target) {
    const QJsonDocument document = LoadTemplate(QString(":/dialogs/%1.json").arg(dialogId));
    if (!document.isObject()) {
        return {QString("Dialog template %1 is missing or not an object").arg(dialogId)};
    }
    const QJsonObject dialogTemplate = document.object();
    const DialogBaseUnits base = BaseUnitsOf(dialog.font());
    const QRect frame = DialogUnitsToPixels(RectOf(dialogTemplate.value("rect")), base);
    dialog.setObjectName(QString::number(dialogId));
    dialog.setWindowTitle(dialogTemplate.value("caption").toString());
    dialog.setProperty("templateOrigin", frame.topLeft());

    // A label's mnemonic moves the focus to the control after it, as in the template's order.
    QLabel* pendingLabel = nullptr;
    QWidget* previous = nullptr;
    std::vector<std::pair<QJsonObject, QWidget*>> placed;
    bool inGrid = false;
    for (const QJsonValue& value : dialogTemplate.value("controls").toArray()) {
        const QJsonObject control = value.toObject();
        QWidget* widget = MakeControl(control, dialog, target);
        if (widget == nullptr) {
            return {QString("Dialog template %1: control %2 has the unknown kind \"%3\"")
                        .arg(dialogId)
                        .arg(control.value("id").toInt())
                        .arg(control.value("kind").toString())};
        }
        widget->setObjectName(QString::number(control.value("id").toInt()));
        QRect place = DialogUnitsToPixels(RectOf(control.value("rect")), base);
        if (qobject_cast<QComboBox*>(widget) != nullptr) {
            // The template's height includes the dropped-down list; the closed box is one line.
            place.setHeight(widget->sizeHint().height());
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            place = FitLabel(*label, place, frame.width());
        }
        widget->setGeometry(place);
        placed.emplace_back(control, widget);
        inGrid = inGrid || control.contains("grid");
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            pendingLabel = label;
            continue;
        }
        if (pendingLabel != nullptr) {
            pendingLabel->setBuddy(widget);
            pendingLabel = nullptr;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
    if (inGrid) {
        ArrangeInGrid(dialog, placed, frame.size());
    } else {
        dialog.setFixedSize(frame.size());
    }
    return {};
}

void RequireBuilt(const TemplateBuild& build) {
    if (!build) {
        qFatal("%s", qPrintable(build.problem));
    }
}

QPoint DialogTemplateOrigin(const QDialog& dialog) {
    return dialog.property("templateOrigin").toPoint();
}

QIcon ResourceIcon(int iconId) {
    EnsureResources();
    return QIcon(QString(":/icons/%1.svg").arg(iconId));
}

QAction* FindCommand(const QWidget& window, int id) {
    return window.findChild<QAction*>(QString::number(id));
}

}  // namespace tolva
