// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/compose/SpellChecker.h"

#include <hunspell/hunspell.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringConverter>
#include <QTextCharFormat>

namespace tolva {

namespace {

// DICPATH is split on ':' and empty entries are dropped. When it is set, the three built-in
// folders are not searched at all.
QStringList DictionaryFolders() {
    QStringList folders;
    // DICPATH, as Hunspell's own tools read it, names the folders in place of the usual ones.
    const QString fromEnvironment = qEnvironmentVariable("DICPATH");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment.split(':', Qt::SkipEmptyParts);
    }
    folders << "/usr/share/hunspell"
            << "/usr/local/share/hunspell"
            << "/usr/share/myspell";
    return folders;
}

// The .dic file of language whose .aff lies beside it; empty when there is none.
QString DictionaryOf(const QString& language) {
    // The folders are searched in order, and the first that holds both files wins. The result
    // carries no extension, such as "/usr/share/hunspell/en_US".
    for (const QString& folder : DictionaryFolders()) {
        const QString base = folder + "/" + language;
        if (QFileInfo(base + ".dic").isFile() && QFileInfo(base + ".aff").isFile()) {
            return base;
        }
    }
    return {};
}

}  // namespace

// m_handle stays null when Load was never called or every call failed.
SpellChecker::~SpellChecker() {
    if (m_handle != nullptr) {
        Hunspell_destroy(m_handle);
    }
}

// Lists each .dic base name once, even when several folders hold it, sorted. A name is listed only
// when some folder also has its .aff.
QStringList SpellChecker::Languages() {
    QStringList languages;
    for (const QString& folder : DictionaryFolders()) {
        for (const QFileInfo& file : QDir(folder).entryInfoList({"*.dic"}, QDir::Files)) {
            const QString language = file.completeBaseName();
            if (!languages.contains(language) && !DictionaryOf(language).isEmpty()) {
                languages << language;
            }
        }
    }
    languages.sort();
    return languages;
}

// Tries the exact locale name ("de_DE"), then the first sorted language starting with its language
// part ("de_AT" for "de"), then the first language. It returns empty when no dictionary is found.
QString SpellChecker::DefaultLanguage() {
    const QStringList languages = Languages();
    const QString locale = QLocale::system().name();
    if (languages.contains(locale)) {
        return locale;
    }
    for (const QString& language : languages) {
        if (language.startsWith(locale.section('_', 0, 0))) {
            return language;
        }
    }
    return languages.isEmpty() ? QString() : languages.first();
}

bool SpellChecker::Load(const QString& language) {
    const QString base = DictionaryOf(language);
    if (base.isEmpty()) {
        return false;
    }
    // The new handle is made before the old one is destroyed, so a failed Load leaves the previous
    // dictionary and language working.
    Hunhandle* handle = Hunspell_create(QFile::encodeName(base + ".aff").constData(),
                                        QFile::encodeName(base + ".dic").constData());
    if (handle == nullptr) {
        return false;
    }
    if (m_handle != nullptr) {
        Hunspell_destroy(m_handle);
    }
    m_handle = handle;
    m_language = language;
    const char* encoding = Hunspell_get_dic_encoding(handle);
    // A dictionary that reports no encoding is taken as UTF-8; any other encoding name is treated
    // as Latin-1 by IsCorrect.
    m_utf8 = encoding == nullptr || QString(encoding).compare("UTF-8", Qt::CaseInsensitive) == 0;
    return true;
}

bool SpellChecker::IsCorrect(const QString& word) const {
    // With no dictionary, every word counts as correct, so nothing is underlined.
    if (m_handle == nullptr) {
        return true;
    }
    // A dictionary in Latin-1 cannot know a word beyond it; such a word is left alone.
    QByteArray bytes = m_utf8 ? word.toUtf8() : word.toLatin1();
    // toLatin1 cannot hold characters beyond Latin-1, so the round trip then differs from the
    // word. "Łódź" against a Latin-1 dictionary is skipped this way.
    if (!m_utf8 && QString::fromLatin1(bytes) != word) {
        return true;
    }
    return Hunspell_spell(m_handle, bytes.constData()) != 0;
}

SpellHighlighter::SpellHighlighter(const SpellChecker& checker, QTextDocument* document)
    : QSyntaxHighlighter(document), m_checker(checker) {}

void SpellHighlighter::highlightBlock(const QString& text) {
    if (!m_checker.IsLoaded()) {
        return;
    }
    // Quoted lines are someone else's words.
    if (text.startsWith('>')) {
        return;
    }
    // A word is a letter followed by letters or apostrophes. It must not follow a word character,
    // '@', '.', '/' or '-', nor be followed by a word character, '@' or '/'. So parts of
    // addresses, paths and host names are skipped, and so are words touching digits, as in "abc1".
    static const QRegularExpression word(R"((?<![\w@./-])\p{L}[\p{L}']*(?![\w@/]))");
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(Qt::red);
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString found = match.captured();
        // Trailing apostrophes are dropped ("dogs'" is checked as "dogs"). The underline starts at
        // the match but covers only the trimmed length.
        while (found.endsWith('\'')) {
            found.chop(1);
        }
        if (!m_checker.IsCorrect(found)) {
            setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(found.size()),
                      misspelt);
        }
    }
}

}  // namespace tolva
