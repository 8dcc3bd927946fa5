// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>

struct Hunhandle;

namespace tolva {

// Words checked against one of the system's Hunspell dictionaries.
class SpellChecker {
  public:
    SpellChecker() = default;
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // The languages the system has a dictionary for ("en_US"), sorted; empty without any.
    static QStringList Languages();
    // The language to start with: the user's locale when there is a dictionary for it.
    static QString DefaultLanguage();

    bool Load(const QString& language);
    bool IsLoaded() const { return m_handle != nullptr; }
    const QString& Language() const { return m_language; }
    bool IsCorrect(const QString& word) const;

  private:
    Hunhandle* m_handle = nullptr;
    QString m_language;
    bool m_utf8 = true;
};

// Underlines the words of a text the checker does not know, as the user types.
class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    SpellHighlighter(const SpellChecker& checker, QTextDocument* document);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    const SpellChecker& m_checker;
};

}  // namespace tolva
