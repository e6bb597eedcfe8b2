#pragma once
// The find bar a pane shows above its view: the name (plain text or a wildcard pattern), the text
// the files must contain, whether to stay on the folder's own file system, and Stop. Enter in
// either field asks for a search, Escape for a stop or the end of the bar; the pane decides.
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TFindBar(QWidget* parent);

    QString NameText() const;
    QString ContainingText() const;
    bool StayOnFileSystem() const;
    // Puts the caret into the name field with its text selected.
    void FocusName();
    // Stop is enabled while a search runs.
    void SetRunning(bool running);

    QLineEdit* NameField() const { return Name; }
    QLineEdit* ContainingField() const { return Containing; }
    QCheckBox* StayBox() const { return Stay; }
    QPushButton* StopButton() const { return Stop; }

Q_SIGNALS:
    void StartRequested();
    void StopRequested();
    void EscapePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* Name;
    QLineEdit* Containing;
    QCheckBox* Stay;
    QPushButton* Stop;
};
