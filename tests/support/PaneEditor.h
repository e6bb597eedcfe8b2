#pragma once
// Typing a name into a pane's open in-place editor, as a user does: select what it holds, type,
// confirm with Return.
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

// Answers false when the pane has no visible editor open.
inline bool TypeIntoEditor(QWidget* pane, const QString& text) {
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : pane->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    if (!editor)
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return true;
}
