#pragma once

#include <QAbstractItemModel>
#include <QTextBlock>
#include <QTextDocument>

#include "platform/PrintLines.h"

namespace tolva {

// The lines of an edit control: one per block of its document (an empty one has one).
class DocumentLines : public PrintLines {
  public:
    explicit DocumentLines(const QTextDocument& document) : m_document(document) {}
    size_t Count() const override { return static_cast<size_t>(m_document.blockCount()); }
    std::string Line(size_t index) const override {
        return m_document.findBlockByNumber(static_cast<int>(index)).text().toStdString();
    }

  private:
    const QTextDocument& m_document;
};

// The items of a list: the display text of each row of its model.
class ModelLines : public PrintLines {
  public:
    explicit ModelLines(const QAbstractItemModel& model) : m_model(model) {}
    size_t Count() const override { return static_cast<size_t>(m_model.rowCount()); }
    std::string Line(size_t index) const override {
        return m_model.index(static_cast<int>(index), 0).data().toString().toStdString();
    }

  private:
    const QAbstractItemModel& m_model;
};

}  // namespace tolva
